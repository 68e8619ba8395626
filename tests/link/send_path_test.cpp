// Sending texts and paced image blocks over the serial and the Ethernet link.

#include "support/rig.h"

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// The text-send message; the block-send messages below add ". Cancel upload.".
const std::string kOverflow = "Error! Communications Port Output Buffer Overflow";

TEST(sendText, SerialNeedsMoreFreeSpaceThanTheText) {
    struct Case {
        int freeSpace;
        bool sent;
    };
    // "LOADR" is 5 bytes: 5 free is too few, 6 free is enough, and 0 free fails as well.
    for (Case c : {Case{5, false}, Case{6, true}, Case{0, false}}) {
        Rig rig;
        rig.openSerial(1, nullptr);
        rig.port.forcedFree = c.freeSpace;
        rig.link.sendText("LOADR");
        EXPECT_EQ(rig.port.written, c.sent ? "LOADR" : "") << c.freeSpace;
        EXPECT_EQ(rig.op.messages, c.sent ? std::vector<std::string>{} : std::vector{kOverflow});
        // A text that does not fit shows its message but does not stop the run.
        EXPECT_FALSE(rig.stop.requested());
    }
}

TEST(sendText, SerialTakesPrecedenceAndNoLinkSendsNothing) {
    Rig rig;
    rig.link.sendText("x");
    // With no link, sendBlock still reports success and shows no message.
    EXPECT_TRUE(rig.link.sendBlock(3, "abc"));
    EXPECT_TRUE(rig.op.messages.empty());
    EXPECT_TRUE(rig.port.written.empty());

    rig.connectEthernet(3000, nullptr);
    rig.link.sendText("eth");
    EXPECT_EQ(rig.socket.written, "eth");
    // Once a serial port is open beside the socket, text goes to the port only and the socket's
    // bytes stay "eth".
    rig.openSerial(2, nullptr);
    rig.link.sendText("ser");
    EXPECT_EQ(rig.port.written, "ser");
    EXPECT_EQ(rig.socket.written, "eth");
}

TEST(sendBlock, SerialBlockEqualToFreeSpaceIsSentAndLeavesCommandTimerOff) {
    Rig rig;
    rig.openSerial(1, nullptr);
    // Free space exactly equal to the block is enough here, unlike sendText, which needs one byte
    // more.
    rig.port.forcedFree = 2000;
    // Enabled beforehand, so the check below shows that sendBlock turns the timer off.
    rig.link.commandTimer().setEnabled(true);
    const std::string block(2000, 'z');
    EXPECT_TRUE(rig.link.sendBlock(2000, block.data()));
    EXPECT_EQ(rig.port.blockSizes, std::vector<int>{2000});
    EXPECT_FALSE(rig.link.commandTimer().enabled());
    EXPECT_FALSE(rig.stop.requested());
    EXPECT_TRUE(rig.op.messages.empty());
}

TEST(sendBlock, SerialFailuresShowTheirMessageAndCancelAfterExactPassCounts) {
    struct Case {
        const char* name;
        std::function<void(FakeSerialPort&)> setup;
        std::string message;
        long passes;
        bool handedOver;
    };
    // Traced passes: 1999 free is one byte short, so nothing is handed over and no sleep is taken;
    // output that never drains, or that CTS holds, costs 15000 one-millisecond passes; CTS still
    // low after a drain costs 5000.
    const std::vector<Case> cases = {
        {"too little room", [](FakeSerialPort& p) { p.forcedFree = 1999; },
         "Error! Communications Port Output Buffer Overflow. Cancel upload.", 0, false},
        {"line never drains", [](FakeSerialPort& p) { p.outputStuck = true; },
         "Error! Output Buffer never empties. Check RS232 connection. Cancel upload.", 15000, true},
        {"CTS low holds the output", [](FakeSerialPort& p) { p.ctsLow = true; },
         "Error! Output Buffer never empties. Check RS232 connection. Cancel upload.", 15000, true},
        {"CTS drops after the drain",
         [](FakeSerialPort& p) {
             p.ctsLow = true;
             // The output drains freely, so only the CTS check after the drain can fail.
             p.ctsHoldsOutput = false;
         },
         "Error! CTS line not set. Check RS232 connection. Cancel upload.", 5000, true},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.openSerial(1, nullptr);
        c.setup(rig.port);
        const std::string block(2000, 'a');
        EXPECT_FALSE(rig.link.sendBlock(2000, block.data())) << c.name;
        EXPECT_EQ(rig.op.messages, std::vector<std::string>{c.message}) << c.name;
        EXPECT_TRUE(rig.stop.requested()) << c.name;
        EXPECT_EQ(rig.clock.oneMsSleeps, c.passes) << c.name;
        EXPECT_EQ(rig.port.blockSizes.size(), c.handedOver ? 1u : 0u) << c.name;
    }
}

TEST(sendBlock, SerialWaitsUntilTheBlockHasLeftThePort) {
    Rig rig;
    rig.openSerial(1, nullptr);
    // 115200 baud with 10 bits per byte is 11520 bytes a second, 11.52 a millisecond.
    rig.port.drainBytesPerMs = 11.52; // 115200 baud, 8N1
    const std::string block(2000, 'b');
    EXPECT_TRUE(rig.link.sendBlock(2000, block.data()));
    EXPECT_EQ(rig.port.outputUsed(), 0);
    // 2000 bytes at 11.52 bytes/ms take about 173.6 ms, the wait until the port is empty.
    EXPECT_NEAR(double(rig.clock.nowMs()), 2000 / 11.52, 2.0);
    EXPECT_TRUE(rig.op.messages.empty());
}

TEST(sendBlock, EthernetSendsTheWholeBlockWhateverTheSocketTakesPerCall) {
    struct Case {
        int wouldBlock;
        int maxTake;
    };
    // Rows: a socket that takes all at once, one that refuses 3 calls first, one that takes at
    // most 700 per call, and one that refuses 2 calls and then takes 1 byte per call.
    for (Case c : {Case{0, 0}, Case{3, 0}, Case{0, 700}, Case{2, 1}}) {
        Rig rig;
        rig.connectEthernet(3000, nullptr);
        rig.socket.wouldBlockCalls = c.wouldBlock;
        rig.socket.maxTakePerCall = c.maxTake;
        std::string block(2000, '\0');
        // Byte values i*7 wrap around, so a lost or misordered chunk shows up in the comparison.
        for (int i = 0; i < 2000; ++i)
            block[i] = char(i * 7);
        EXPECT_TRUE(rig.link.sendBlock(2000, block.data()));
        EXPECT_EQ(rig.socket.written, block) << c.wouldBlock << "/" << c.maxTake;
        EXPECT_FALSE(rig.stop.requested());
    }
}

TEST(sendBlock, EthernetStopsWhenTheSocketClosesWhileBlocked) {
    Rig rig;
    rig.connectEthernet(3000, nullptr);
    // The socket refuses far more calls than the test ever makes, so only the close can end the
    // wait.
    rig.socket.wouldBlockCalls = 1000000;
    int pumps = 0;
    rig.clock.onPump.push_back([&] {
        if (++pumps == 50)
            rig.socket.close();
    });
    const std::string block(100, 'q');
    rig.link.sendBlock(100, block.data());
    // Closing on the 50th pump ends sendBlock before 100 pumps.
    EXPECT_FALSE(rig.socket.active());
    EXPECT_LT(pumps, 100);
}

} // namespace

// A unit that stops reading used to freeze an Ethernet upload for good: the retry had no
// bound and did not look at the stop.
TEST(sendBlock, EthernetGivesUpOnASocketThatTakesNothingAndHonoursAStop) {
    const std::string block(2000, 'e');
    {
        Rig rig;
        rig.connectEthernet(3000, nullptr);
        // 1 << 30 refusals means the socket never takes a byte within the test.
        rig.socket.wouldBlockCalls = 1 << 30; // the socket never takes another byte
        const long before = rig.clock.oneMsSleeps;
        EXPECT_FALSE(rig.link.sendBlock(2000, block.data()));
        EXPECT_EQ(rig.op.messages,
                  std::vector<std::string>{
                      "Error! Ethernet output never empties. Check the connection. Cancel upload."});
        EXPECT_TRUE(rig.stop.requested());
        // One one-millisecond sleep comes before the block, then 15000 passes of waiting before
        // sendBlock gives up.
        EXPECT_EQ(rig.clock.oneMsSleeps - before, 1 + 15000) << "one sleep before the block, then the bound";
    }
    {
        Rig rig;
        rig.connectEthernet(3000, nullptr);
        rig.socket.wouldBlockCalls = 1 << 30;
        int pumps = 0;
        // The stop arrives on the 100th pump, long before the 15000-pass bound.
        rig.clock.onPump.push_back([&] {
            if (++pumps == 100)
                rig.stop.request(); // the operator's Stop, mid-wait
        });
        const long before = rig.clock.oneMsSleeps;
        EXPECT_FALSE(rig.link.sendBlock(2000, block.data()));
        EXPECT_TRUE(rig.op.messages.empty()) << "a stop is no failure of the link";
        // Fewer than 200 sleeps shows the stop ended the wait soon after it was requested.
        EXPECT_LT(rig.clock.oneMsSleeps - before, 200);
    }
}
