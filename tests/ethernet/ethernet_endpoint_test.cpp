// The Ethernet link towards an endpoint given by the command line rather than the dialog's
// boxes: the host goes to the socket as given, every later Connect goes to the same place,
// and a stop requested while the attempt waits ends it.

#include "ethernet_rig.h"

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// The dialog's boxes point elsewhere, as the window's defaults would: nothing may read them.
void pointDialogElsewhere(EthernetRig& r) {
    r.dialog.boxes[0] = "x";
    r.dialog.portText = "1";
}

TEST(EthernetEndpoint, AGivenEndpointGoesToTheSocketAsGiven) {
    for (const std::string host : {"unit.local", "::1", "192.168.1.20", "localhost"}) {
        EthernetRig r;
        r.serve();
        pointDialogElsewhere(r);
        r.eth.connectTo({host, EthernetRig::kPort});
        EXPECT_TRUE(r.socket.active()) << host;
        EXPECT_EQ(r.socket.address(), host);
        EXPECT_EQ(r.socket.port(), EthernetRig::kPort) << host;
        EXPECT_TRUE(r.messages().empty()) << host;
        EXPECT_EQ(r.view.status, "Connect via Ethernet successful") << host;
        EXPECT_EQ(r.dialog.portFocus, 0) << host;
    }
}

TEST(EthernetEndpoint, TheReconnectGoesToTheGivenEndpointNotToTheBoxes) {
    EthernetRig r;
    r.serve();
    pointDialogElsewhere(r);
    r.eth.connectTo({"unit.local", EthernetRig::kPort});
    ASSERT_TRUE(r.socket.active());

    EXPECT_EQ(r.eth.reconnectAndResend(0), 1);
    EXPECT_TRUE(r.socket.active());
    EXPECT_EQ(r.socket.opens, 2);
    EXPECT_EQ(r.socket.address(), "unit.local");
    EXPECT_EQ(r.links.size(), 2u);
    EXPECT_TRUE(r.messages().empty());
}

TEST(EthernetEndpoint, AnExchangeWithoutALinkConnectsToTheGivenEndpoint) {
    EthernetRig r;
    r.serve();
    pointDialogElsewhere(r);
    r.eth.connectTo({"unit.local", EthernetRig::kPort});
    r.eth.disconnect();
    ASSERT_FALSE(r.socket.active());
    r.state.userDisconnected = false;

    const PromptResult result =
        r.link.sendAndAwaitPrompt("VER", r.state.prompts.awaited, promptLimit(r.state.promptWait));
    EXPECT_EQ(result, PromptResult::Shown);
    EXPECT_EQ(r.socket.opens, 2);
    EXPECT_EQ(r.socket.port(), EthernetRig::kPort);
}

// A lookup or connect that never answers: a stop (Ctrl-C, the operator's Stop) ends the
// wait at once and without the "cannot connect" message; the run says why it ended.
TEST(EthernetEndpoint, AStopDuringTheWaitEndsTheAttempt) {
    EthernetRig r;
    r.socket.blackholePorts.insert(EthernetRig::kPort);
    constexpr int kStopAfterMs = 300;
    const auto start = r.clock.nowMs();
    r.clock.onPump.push_back([&] {
        if (r.clock.nowMs() - start >= kStopAfterMs)
            r.stop.request();
    });
    r.eth.connectTo({"unit.local", EthernetRig::kPort});
    EXPECT_LT(r.clock.nowMs() - start, EthernetLink::kConnectionTimerMs.count());
    EXPECT_FALSE(r.socket.active());
    EXPECT_FALSE(r.socket.connectPending);
    EXPECT_TRUE(r.messages().empty());
    EXPECT_FALSE(r.eth.connectInProgress());
    EXPECT_FALSE(r.eth.connectionTimer().enabled());
    EXPECT_TRUE(r.dialog.controlsEnabled);
    EXPECT_FALSE(r.view.busy);
}

} // namespace
