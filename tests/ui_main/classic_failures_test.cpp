// A script picked in the window keeps the classic flow at every failure, after its check
// and after "Run anyway": the table of support/classic_failures.h through the window's own
// script button, with what the unit received and the window's status line.

#include "support/classic_failures.h"
#include "window_rig.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

TEST(WindowRun, KeepsTheClassicFlowAtEveryFailure) {
    for (const ClassicCase& c : classicFailureCases()) {
        SCOPED_TRACE(c.name);
        WindowRig rig;
        unit::UnitConfig config;
        config.startInLoaderMode = true;
        unit::UnitModel unit = rig.unitModel(config);
        const std::string bytes(4500, 'z');
        ClassicStage stage{rig.port, rig.writeFile("image.bin", bytes), bytes};
        rig.window.show();
        rig.openSerial(1, classicPeer(unit, stage, [&rig] { return rig.uploader.inProgress(); }));
        bool askedToRunAnyway = false;
        rig.selection.reviewFindings = [&](const std::vector<Finding>&, bool asks) {
            askedToRunAnyway = askedToRunAnyway || asks;
            return true; // "Run anyway"
        };
        std::vector<std::string> statuses;
        const ScopedSubscription watch(rig.events, [&](const Event& event) {
            if (const auto* line = std::get_if<LineEvent>(&event); line && c.onLine)
                c.onLine(stage, line->text);
            if (const auto* status = std::get_if<StatusEvent>(&event))
                statuses.push_back(status->text);
        });
        rig.op.files.push_back(rig.writeFile("classic.sld", c.script(stage.image)));

        QTest::mouseClick(rig.control<QPushButton>("scriptButton"), Qt::LeftButton);
        EXPECT_EQ(rig.op.messages, c.messages(stage.image));
        const ClassicReceived got = classicReceived(unit);
        EXPECT_EQ(got.header, c.header);
        EXPECT_EQ(got.imageWhole, c.imageWhole);
        EXPECT_EQ(got.goesOn, c.goesOn) << "the script's last line";
        EXPECT_EQ(lastStatus(statuses), c.status);
        EXPECT_EQ(rig.window.statusText().toStdString(), c.status) << "as the window shows it";
        EXPECT_FALSE(rig.selection.running());
        if (std::string(c.name) == "missing image") {
            EXPECT_TRUE(askedToRunAnyway) << "the check found the missing image first";
        }
    }
}

} // namespace
