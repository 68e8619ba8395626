// Automatic mode keeps the classic flow at every failure: what the operator is told, what
// reaches the unit and whether the script goes on, for each failure path of the table in
// support/classic_failures.h, through the composition root the headless program runs.

#include "startup_rig.h"
#include "support/classic_failures.h"

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

TEST(AutomaticRun, KeepsTheClassicFlowAtEveryFailure) {
    for (const ClassicCase& c : classicFailureCases()) {
        SCOPED_TRACE(c.name);
        StartupRig rig;
        unit::UnitConfig config;
        config.startInLoaderMode = true;
        unit::UnitModel& unit = rig.unitOn(1, config);
        const std::string bytes(4500, 'z');
        ClassicStage stage{rig.port, rig.writeFile("image.bin", bytes), bytes};
        rig.port.peers[1] = classicPeer(unit, stage, [&rig] { return rig.app.uploader.inProgress(); });
        std::vector<std::string> statuses;
        const ScopedSubscription watch(rig.app.events, [&](const Event& event) {
            if (const auto* line = std::get_if<LineEvent>(&event); line && c.onLine)
                c.onLine(stage, line->text);
            if (const auto* status = std::get_if<StatusEvent>(&event))
                statuses.push_back(status->text);
        });
        rig.automatic(c.script(stage.image));

        rig.app.startup.start();
        EXPECT_EQ(rig.op.messages, c.messages(stage.image));
        const ClassicReceived got = classicReceived(unit);
        EXPECT_EQ(got.header, c.header);
        EXPECT_EQ(got.imageWhole, c.imageWhole);
        EXPECT_EQ(got.goesOn, c.goesOn) << "the script's last line";
        EXPECT_EQ(lastStatus(statuses), c.status);
        EXPECT_TRUE(rig.pumpUntilEnded());
        EXPECT_EQ(rig.exits, std::vector<int>{0});
    }
}

} // namespace
