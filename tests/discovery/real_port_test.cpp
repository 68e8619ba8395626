// The port search with the real serial layer: zarvex-unit on pseudo-terminals that
// ZARVEX_COM<n> puts on COM numbers, the real clock and the real event loop.

#include "support/com_mapping.h"
#include "support/real_rig.h"
#include "support/unit_process.h"

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Builds the whole notice the search posts before it tries COM n, so the tests can compare the
// full notice list. The rate in the text is fixed.
std::string notice(int n) {
    return "Checking COM Port " + std::to_string(n) + ", Baud 38400. Please wait....";
}

// A pseudo-terminal unit mapped to COM 3 alone. The search returns 1 and leaves the port open on
// 3. It shows "3", posts a single notice and awaits '#', with no operator message.
TEST(RealPorts, UnitOnCom3OnlyIsFoundThere) {
    UnitProcess unit({"--pty"});
    ASSERT_TRUE(unit.started());
    ComMapping map({{3, unit.where()}});
    RealRig rig;
    EXPECT_EQ(rig.discovery.searchPorts(), 1);
    EXPECT_EQ(rig.port.comNumber(), 3);
    EXPECT_TRUE(rig.port.isOpen());
    EXPECT_EQ(rig.view.comLabel, "3");
    EXPECT_EQ(rig.info.notices, std::vector<std::string>{notice(3)});
    EXPECT_EQ(rig.state.prompts.awaited, '#');
    EXPECT_TRUE(rig.op.messages.empty());
}

// The unit answers only '>'. Probing COM 1 still returns 1, switches the awaited prompt to '>' and
// records 1 as the last COM port.
TEST(RealPorts, UnitAnsweringOnlyTheLoaderPromptIsFoundByTheSecondProbe) {
    UnitProcess unit({"--pty", "--only-prompt", ">"});
    ASSERT_TRUE(unit.started());
    ComMapping map({{1, unit.where()}});
    RealRig rig;
    EXPECT_EQ(rig.discovery.probePort(1), 1);
    EXPECT_EQ(rig.state.prompts.awaited, '>');
    EXPECT_EQ(rig.state.lastComPort, 1);
}

// COM 2 has a silent pseudo-terminal and COM 4 a path that does not exist. The search returns -1,
// but the port stays open on 2. Only COM 2 posts a notice, so the missing path is passed over
// without one.
TEST(RealPorts, NoUnitAnywhereLeavesTheSilentPortOpen) {
    UnitProcess silent({"--pty", "--silent"});
    ASSERT_TRUE(silent.started());
    ComMapping map({{2, silent.where()}, {4, "/nonexistent/zarvex-tty"}});
    RealRig rig;
    EXPECT_EQ(rig.discovery.searchPorts(), -1);
    EXPECT_TRUE(rig.port.isOpen());
    EXPECT_EQ(rig.port.comNumber(), 2);
    EXPECT_EQ(rig.view.comLabel, "None");
    EXPECT_EQ(rig.info.notices, std::vector<std::string>{notice(2)});
}

// holder opens COM 2 first through its own QtSerialPort and clock. The rig's probe of 2 then
// returns -1 without posting a notice, and the full search moves on to COM 5.
TEST(RealPorts, PortHeldByAnotherProgramIsSkipped) {
    UnitProcess held({"--pty"});
    UnitProcess unit({"--pty"});
    ASSERT_TRUE(held.started() && unit.started());
    ComMapping map({{2, held.where()}, {5, unit.where()}});
    QtClock clock;
    QtSerialPort holder(clock);
    holder.setComNumber(2);
    ASSERT_TRUE(holder.open(nullptr));

    RealRig rig;
    EXPECT_EQ(rig.discovery.probePort(2), -1);
    EXPECT_TRUE(rig.info.notices.empty());
    EXPECT_EQ(rig.discovery.searchPorts(), 1);
    EXPECT_EQ(rig.port.comNumber(), 5);
    EXPECT_TRUE(rig.op.messages.empty());
}

// With no COM mapped, selecting 7 posts one operator message naming the port, shows "None" and
// leaves the buttons off.
TEST(RealPorts, SelectingAPortWithoutADeviceReportsIt) {
    ComMapping map({});
    RealRig rig;
    rig.discovery.selectPort(7);
    EXPECT_EQ(rig.op.messages, std::vector<std::string>{"Error! Cannot establish communication using COM 7. "
                                                        "Please check RS232 connection"});
    EXPECT_EQ(rig.view.comLabel, "None");
    EXPECT_FALSE(rig.view.buttons);
}

} // namespace
