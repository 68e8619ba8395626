// The Ethernet link's failures on virtual time: a unit that drops the link in the middle of
// an exchange, a reconnect that fails, the command timer's single retry, an exchange after
// the operator's Disconnect, and Disconnect during a connect attempt.

#include "ethernet_rig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zarvex;
using namespace zarvex::test;

namespace {

constexpr const char* kLost = "Error! Connection to server lost";

// A unit that takes five bytes of each connection and then closes it: the prompt check
// of a new connection (CR, then CR LF) leaves it two more.
EthernetRig& closingUnit(EthernetRig& r, bool refuseReconnect) {
    unit::UnitConfig config;
    config.closeAfterBytes = 5;
    r.serve(config);
    r.unitClosesLikeQt(refuseReconnect);
    r.connect();
    EXPECT_TRUE(r.socket.active());
    EXPECT_TRUE(r.messages().empty());
    return r;
}

// The link's losses and returns as published: "lost" or "back", with the device.
std::shared_ptr<std::vector<std::string>> linkEvents(EthernetRig& r) {
    auto seen = std::make_shared<std::vector<std::string>>();
    r.events.subscribe([seen](const Event& event) {
        if (const auto* lost = std::get_if<LinkLostEvent>(&event))
            seen->push_back("lost " + lost->device + (lost->network ? "" : " (serial?)"));
        else if (const auto* back = std::get_if<LinkBackEvent>(&event))
            seen->push_back("back " + back->device + (back->network ? "" : " (serial?)"));
    });
    return seen;
}

void expectLinkDown(EthernetRig& r) {
    EXPECT_FALSE(r.socket.active());
    EXPECT_FALSE(r.socket.connectPending);
    EXPECT_TRUE(r.view.connectEntry);
    EXPECT_TRUE(r.view.configEnabled);
    EXPECT_FALSE(r.view.ethernetChecked);
    EXPECT_TRUE(r.dialog.controlsEnabled);
    EXPECT_FALSE(r.state.ethernetRetried);
    EXPECT_FALSE(r.state.handlingSocketError);
    EXPECT_FALSE(r.eth.connectPending());
}

TEST(EthernetErrors, AUnitThatDropsTheLinkGetsOneReconnectAndResendThenTheRunStops) {
    EthernetRig r;
    closingUnit(r, false); // every link drops after its fifth byte, before a line end
    const auto seen = linkEvents(r);

    const PromptResult result =
        r.link.sendAndAwaitPrompt("AB", r.state.prompts.awaited, promptLimit(r.state.promptWait));
    EXPECT_EQ(result, PromptResult::Stopped) << "the second drop stops the run";
    EXPECT_EQ(r.socket.opens, 2) << "one reconnect, no second";
    ASSERT_EQ(r.links.size(), 2u);
    EXPECT_EQ(r.links[0], "\r\r\nAB\r\n");
    EXPECT_EQ(r.links[1], "\r\r\nAB\r\n")
        << "the new link's prompt check, then the interrupted command again";
    EXPECT_EQ(r.messages(), std::vector<std::string>{kLost})
        << "the first drop cost no message, the second one";
    EXPECT_EQ(r.stop.requested(), 1);
    EXPECT_EQ(r.view.status, "Ethernet connection closed");
    const std::string device = "tcp://127.0.0.1:3000";
    EXPECT_EQ(*seen, (std::vector<std::string>{"lost " + device, "back " + device, "lost " + device}))
        << "the silent reconnect is silent to the operator, not to the event stream";
    expectLinkDown(r);
}

// The reconnect's own prompt check is an exchange too; the query that the drop
// interrupted still gets the answer to its own text, not the probe's.
TEST(EthernetErrors, AQueryInterruptedByADropGetsTheAnswerToItsOwnText) {
    EthernetRig r;
    r.serve();
    r.connect();
    ASSERT_TRUE(r.socket.active());
    r.socket.replyDelayMs = 50; // the drop comes before the answer
    bool dropped = false;
    r.clock.onPump.push_back([&] {
        if (dropped || !r.socket.active() || r.links.back().find("VER\r\n") == std::string::npos)
            return;
        dropped = true;
        int code = 2; // "remote host closed", as Qt reports it while the link is up
        r.socket.onError(code);
        r.socket.peerCloses();
        r.unit->disconnected();
    });

    const Reply reply = r.link.query("VER", 3, 2000);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(r.socket.opens, 2);
    ASSERT_EQ(r.links.size(), 2u);
    EXPECT_EQ(r.links[1], "\r\r\nVER\r\n");
    EXPECT_FALSE(reply.timedOut);
    EXPECT_NE(reply.text.find("2.06"), std::string::npos) << reply.text;
    EXPECT_TRUE(r.messages().empty());
    EXPECT_EQ(r.stop.requested(), 0);
}

TEST(EthernetErrors, ALostLinkWhoseReconnectFailsIsReportedOnceAndTheRunGoesOn) {
    EthernetRig r;
    closingUnit(r, true); // after the drop the port refuses
    const auto seen = linkEvents(r);

    EXPECT_FALSE((r.link.sendAndAwaitPrompt("AB", r.state.prompts.awaited, promptLimit(r.state.promptWait)) ==
                  PromptResult::Shown));
    EXPECT_EQ(r.socket.opens, 2);
    EXPECT_EQ(r.messages(), std::vector<std::string>{kLost})
        << "the refused reconnect raises a second error inside the handler, which only retries";
    EXPECT_EQ(r.stop.requested(), 0) << "the waiting command sees the time-out instead";
    EXPECT_EQ(r.socket.lastErrorCode, 0) << "every error is taken as handled";
    EXPECT_EQ(*seen, std::vector<std::string>{"lost tcp://127.0.0.1:3000"}) << "lost once, never back";
    expectLinkDown(r);
}

TEST(EthernetErrors, ACommandTimeoutRetriesOnceThenStopsTheRun) {
    EthernetRig r;
    unit::UnitConfig silent;
    silent.silent = true;
    r.serve(silent);
    r.connect();
    ASSERT_TRUE(r.socket.active());
    r.link.keepAliveTimer().setEnabled(false); // as during a script run

    // Only the command timer ends this wait: the first time it reconnects and asks again,
    // the second time it stops the run.
    const Reply reply = r.link.query("STAT", 0, 0);
    EXPECT_TRUE(reply.timedOut);
    EXPECT_EQ(r.socket.opens, 2) << "one retry only";
    ASSERT_EQ(r.links.size(), 2u);
    EXPECT_EQ(r.links[0], "\r\r\n\r\r\nSTAT\r\n");
    // The reconnect's two prompt checks, then the interrupted query again.
    EXPECT_EQ(r.links[1], "\r\r\n\r\r\nSTAT\r\n");
    EXPECT_EQ(
        r.messages(),
        std::vector<std::string>{
            "Timeout error! Connection failure! Please check RS232/Ethernet connection. Exiting script."});
    EXPECT_EQ(r.stop.requested(), 1);
}

struct AfterDisconnectCase {
    const char* name;
    bool unitStillThere;
};

// The operator's Disconnect stays in force until the "Connect" entry: an exchange may
// still open the link, but an error then stops the run without a reconnect.
TEST(EthernetErrors, AnExchangeAfterTheOperatorsDisconnect) {
    const AfterDisconnectCase cases[] = {{"unit still there", true}, {"port now refuses", false}};
    for (const AfterDisconnectCase& c : cases) {
        EthernetRig r;
        r.serve();
        r.connect();
        r.eth.disconnect();
        ASSERT_FALSE(r.socket.active());
        ASSERT_TRUE(r.state.userDisconnected);
        if (!c.unitStillThere)
            r.socket.servers.erase(EthernetRig::kPort);

        const bool came = (r.link.sendAndAwaitPrompt("\r", r.state.prompts.awaited,
                                                     promptLimit(r.state.promptWait)) == PromptResult::Shown);
        EXPECT_EQ(r.socket.opens, 2) << c.name;
        EXPECT_EQ(came, c.unitStillThere) << c.name;
        if (c.unitStillThere) {
            EXPECT_TRUE(r.messages().empty()) << c.name;
            EXPECT_TRUE(r.socket.active()) << c.name;
        } else {
            EXPECT_EQ(r.messages(),
                      std::vector<std::string>{"Error! Cannot connect to server/lost connection."})
                << c.name;
            EXPECT_EQ(r.stop.requested(), 1) << c.name;
            expectLinkDown(r);
        }
        r.eth.offerConnect();
        EXPECT_FALSE(r.state.userDisconnected) << c.name;
        EXPECT_TRUE(r.dialog.visible) << c.name;
    }
}

struct DisconnectCase {
    const char* name;
    bool linkShownUp; // the unit closed the link without notice: the menus still show it up
    bool endsTheWait;
};

TEST(EthernetErrors, DisconnectDuringAnAttempt) {
    const DisconnectCase cases[] = {
        {"menus show the link up", true, true},
        {"menus show the link down: nothing to close", false, false},
    };
    for (const DisconnectCase& c : cases) {
        EthernetRig r;
        if (c.linkShownUp) {
            r.serve();
            r.connect();
            r.socket.peerCloses();
        }
        r.socket.blackholePorts.insert(EthernetRig::kPort);
        int pumps = 0;
        r.clock.onPump.push_back([&] {
            if (r.eth.connectInProgress() && ++pumps == 50)
                r.eth.disconnect();
        });
        const auto start = r.clock.nowMs();
        r.link.sendAndAwaitPrompt("\r", r.state.prompts.awaited,
                                  promptLimit(r.state.promptWait)); // finds the link down and connects
        const auto waited = r.clock.nowMs() - start;

        EXPECT_FALSE(r.socket.active()) << c.name;
        EXPECT_FALSE(r.eth.connectPending()) << c.name;
        EXPECT_TRUE(r.dialog.controlsEnabled) << c.name;
        if (c.endsTheWait) {
            EXPECT_LT(waited, 100) << c.name;
            EXPECT_TRUE(r.messages().empty()) << c.name;
            EXPECT_EQ(r.view.status, "Ethernet connection closed") << c.name;
            EXPECT_TRUE(r.state.userDisconnected) << c.name;
        } else {
            EXPECT_GE(waited, EthernetLink::kConnectionTimerMs.count()) << c.name;
            EXPECT_EQ(r.messages(),
                      std::vector<std::string>{"Error! Cannot connect to server. Check IP Address"})
                << c.name;
            EXPECT_FALSE(r.state.userDisconnected) << c.name;
        }
    }
}

} // namespace
