// The prompt exchanges over the real serial port on a pseudo-terminal and the real TCP
// client on loopback, against zarvex-unit: probes, a query with its reply (the unit's
// echo must not become part of it), a block that arrives intact, a silent unit.

#include "support/com_mapping.h"
#include "support/real_rig.h"
#include "support/unit_process.h"

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

struct SerialLive : RealRig {
    std::unique_ptr<ComMapping> com;
    bool openUnit(UnitProcess& unit) {
        if (!unit.started())
            return false;
        com = std::make_unique<ComMapping>(std::map<int, std::string>{{1, unit.where()}});
        port.setComNumber(1);
        return port.open(nullptr);
    }
};

struct TcpLive : RealRig {
    bool connect(UnitProcess& unit) {
        if (!unit.started())
            return false;
        socket.setAddress("127.0.0.1");
        socket.setPort(std::stoi(unit.where()));
        socket.open(nullptr);
        for (int i = 0; i < 5000 && !socket.active(); ++i) {
            clock.processMessages();
            clock.sleep(std::chrono::milliseconds(1));
        }
        return socket.active();
    }
};

// The reply to VER without its line ends.
Reply queryVersion(RealRig& rig) {
    Reply reply = rig.link.query("VER", 3, 2000);
    std::erase(reply.text, '\r');
    std::erase(reply.text, '\n');
    return reply;
}

TEST(SerialLive, ProbeQueryAndBlockAgainstTheUnit) {
    UnitProcess unit({"--pty", "--version", "2.06"});
    SerialLive rig;
    ASSERT_TRUE(rig.openUnit(unit));
    EXPECT_EQ(rig.link.sendAndAwaitPrompt("\r", '#', promptLimit(SerialTicks{40})), PromptResult::Shown);

    const Reply version = queryVersion(rig);
    EXPECT_FALSE(version.timedOut);
    EXPECT_EQ(version.text, "2.06");

    ASSERT_EQ(rig.link.sendAndAwaitPrompt("LOADR\r", '>', promptLimit(SerialTicks{40})), PromptResult::Shown);
    std::string block(2000, '\0');
    unsigned sum = 0;
    for (int i = 0; i < 2000; ++i)
        sum += static_cast<unsigned char>(block[i] = char(i * 13));
    rig.link.sendCommand("LF 0 2000 " + QString::number(sum & 0xFFFF, 16).toStdString() + " T\r");
    EXPECT_TRUE(rig.link.sendBlock(2000, block.data()));
    EXPECT_FALSE(rig.stop.requested());
    EXPECT_EQ(rig.link.sendAndAwaitPrompt("\r", '>', promptLimit(SerialTicks{100})), PromptResult::Shown);
    // What the unit got, by its own account.
    const auto images = unit.events("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].value("size").toInteger(), 2000);
    EXPECT_EQ(images[0].value("verdict").toString(), "ok");
}

TEST(SerialLive, SilentUnitTimesOutAfterTheTickLimit) {
    UnitProcess unit({"--pty", "--silent"});
    SerialLive rig;
    ASSERT_TRUE(rig.openUnit(unit));
    const auto start = rig.clock.nowMs();
    EXPECT_EQ(rig.link.sendAndAwaitPrompt("\r", '>', promptLimit(SerialTicks{10})), PromptResult::Missing);
    EXPECT_GE(rig.clock.nowMs() - start, SerialTicks{10}.duration().count());
    EXPECT_TRUE(rig.op.messages.empty());
}

TEST(TcpLive, ProbeAndQueryAgainstTheUnit) {
    UnitProcess unit({"--tcp", "0", "--loader-mode"});
    TcpLive rig;
    ASSERT_TRUE(rig.connect(unit));
    rig.state.keepAliveAllowed = false;
    rig.state.prompts.awaited = '>'; // an Ethernet reply ends only at the awaited prompt
    EXPECT_EQ(rig.link.sendAndAwaitPrompt("\r", '>', promptLimit(rig.state.promptWait)), PromptResult::Shown);
    const Reply version = queryVersion(rig);
    EXPECT_FALSE(version.timedOut);
    EXPECT_EQ(version.text, "2.06");
}

TEST(TcpLive, LinkClosedDuringTheWaitEndsIt) {
    UnitProcess unit({"--tcp", "0", "--silent", "--close-after", "3"});
    TcpLive rig;
    ASSERT_TRUE(rig.connect(unit));
    rig.state.prompts.awaited = '>';
    // Only the lost link (or the command timer) can end it.
    EXPECT_TRUE(rig.link.query("VER", 0, 0).timedOut);
    EXPECT_FALSE(rig.link.exchangeInProgress());
    EXPECT_FALSE(rig.socket.active());
}

} // namespace
