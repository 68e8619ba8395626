// A serial port whose device goes away in the middle of an exchange, in virtual time: the
// exchange waits for it, goes on once it is back, and gives up after its time or at a Stop.

#include "support/rig.h"

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

constexpr int kPort = 3;

// The device goes away at `goneAtMs` and, unless `backAtMs` is negative, comes back then;
// the unit behind it answers a CR with `reply` only once it is back.
struct LostPortRig : Rig {
    std::vector<double> waits; // after_s of every return
    std::int64_t goneAtMs;
    std::int64_t backAtMs;
    bool gone = false;

    LostPortRig(std::int64_t goneAt, std::int64_t backAt, const std::string& reply)
        : goneAtMs(goneAt), backAtMs(backAt) {
        openSerial(kPort, [this, reply](std::string_view bytes) {
            return gone && bytes.find('\r') != std::string_view::npos ? reply : std::string();
        });
        SerialRecovery& recovery = link.serialRecovery;
        recovery.seconds = 15;
        recovery.locate = [this] {
            return port.existing.count(kPort) ? std::string("/dev/fake3") : std::string();
        };
        events.subscribe([this](const Event& event) {
            if (const auto* back = std::get_if<LinkBackEvent>(&event))
                waits.push_back(back->afterS);
        });
        clock.onPump.push_back([this] {
            if (!gone && clock.nowMs() >= goneAtMs) {
                gone = true;
                port.deviceGoesAway(kPort);
            }
            if (gone && backAtMs >= 0 && clock.nowMs() >= backAtMs)
                port.existing.insert(kPort);
        });
    }
};

TEST(SerialRecovery, APromptWaitGoesOnOnceThePortIsBack) {
    LostPortRig rig(1000, 4000, "");
    // The unit greets the reopened port with its prompt.
    rig.clock.onPump.push_back([&rig, greeted = false]() mutable {
        if (!greeted && rig.gone && rig.port.isOpen()) {
            greeted = true;
            rig.port.unitSends("\r\n>");
        }
    });
    EXPECT_EQ(rig.link.sendAndAwaitPrompt("\r", '>', promptLimit(SerialTicks{400})), PromptResult::Shown);
    EXPECT_EQ(rig.port.opened, (std::vector<int>{kPort, kPort}));
    ASSERT_EQ(rig.waits.size(), 1u);
    EXPECT_NEAR(rig.waits[0], 3.0, 0.11) << "looked for every 100 ms";
    EXPECT_EQ(rig.view.statuses.front(), "Serial port lost; waiting for it to come back...");
    EXPECT_TRUE(rig.op.messages.empty());
}

TEST(SerialRecovery, AQueryInFlightIsSentAgain) {
    LostPortRig rig(1000, 2500, "\r\n2.06\r\n>");
    const Reply reply = rig.link.query("VER", 3, 0);
    EXPECT_FALSE(reply.timedOut);
    EXPECT_EQ(reply.text, "\r\n2.06\r\n");
    EXPECT_EQ(rig.port.written, "VER\rVER\r");
    EXPECT_FALSE(rig.link.commandTimer().enabled());
}

TEST(SerialRecovery, APortThatStaysAwayFailsTheRunAfterItsTime) {
    LostPortRig rig(1000, -1, "");
    rig.link.serialRecovery.seconds = 2;
    EXPECT_EQ(rig.link.sendAndAwaitPrompt("\r", '>', promptLimit(SerialTicks{400})), PromptResult::Missing);
    EXPECT_TRUE(rig.stop.requested());
    EXPECT_EQ(rig.op.messages,
              std::vector<std::string>{"Error! Serial port lost: /dev/fake3 did not come back within 2 s."});
    EXPECT_LT(rig.clock.nowMs(), 3200) << "one wait of 2 s, not one for every look that follows";
    EXPECT_TRUE(rig.waits.empty());
}

TEST(SerialRecovery, AStopEndsTheWaitAndOffMeansNoWait) {
    LostPortRig stopped(1000, -1, "");
    stopped.clock.onPump.push_back([&stopped] {
        if (stopped.clock.nowMs() >= 1500)
            stopped.stop.request(); // the Stop button, Ctrl-C or SIGTERM
    });
    EXPECT_EQ(stopped.link.sendAndAwaitPrompt("\r", '>', promptLimit(SerialTicks{400})),
              PromptResult::Stopped);
    EXPECT_LT(stopped.clock.nowMs(), 1600);
    EXPECT_TRUE(stopped.op.messages.empty());

    LostPortRig off(1000, 1200, "");
    off.link.serialRecovery.seconds = 0;
    EXPECT_EQ(off.link.sendAndAwaitPrompt("\r", '>', promptLimit(SerialTicks{400})), PromptResult::Missing);
    EXPECT_EQ(off.port.opened, std::vector<int>{kPort});
    EXPECT_LT(off.clock.nowMs(), 1100);
}

// A block after the port went away never counts as sent.
TEST(SerialRecovery, ABlockOnAPortThatWentAwayFailsTheTransfer) {
    LostPortRig rig(0, 100, "");
    rig.clock.processMessages();
    const char block[4] = {1, 2, 3, 4};
    EXPECT_FALSE(rig.link.sendBlock(4, block));
    EXPECT_EQ(rig.op.messages, std::vector<std::string>{"Error! Serial port lost during upload."});
    EXPECT_EQ(rig.port.opened, std::vector<int>{kPort}) << "no wait, no reopen";
}

} // namespace
