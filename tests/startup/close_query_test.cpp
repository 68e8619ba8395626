// Closing the main window: at once when no upload transfer runs, after a Yes/No
// question while one does.

#include "app/loader/startup.h"
#include "startup/startup_rig.h"

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// The question exactly as the rig's operator records it; it is compared whole, so any change to
// the title or wording fails these tests.
const std::string kQuestion =
    "Loader GUI : Confirm Exit|File upload in progress.\rAre you sure you want to cancel "
    "upload and exit the application?";

std::string imageOf(std::size_t size) {
    // Bytes follow a fixed pattern: byte i is i*13+1 cut to a char, so byte 0 is 1, byte 1 is 14
    // and byte 20 is 261 mod 256 = 5.
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        image[i] = char(i * 13 + 1);
    return image;
}

// An automatic run of a script that uploads an image of 6 blocks to the unit on COM1;
// `onUploadPump` runs once, at the first pump while the transfer is under way.
struct UploadRun {
    StartupRig rig;
    unit::UnitModel& unit = rig.unitOn(1);
    std::string image = imageOf(11000);
    // Empty until the pump hook asks; it then holds confirmClose's answer, and once it is set the
    // hook never asks again.
    std::optional<bool> closeAllowed;

    explicit UploadRun(std::deque<bool> answers) {
        // Each question the operator is asked takes the next preset answer from this queue.
        rig.op.answers = std::move(answers);
        // The _SC "AFTER" after _LD lets a test tell whether the script went on past the upload.
        rig.automatic("_TC \"^M\"\n_LP 1\n_LF " + rig.writeFile("image.bin", image) +
                      "\n_LA 8000\n_LV 2.0\n_LD\n_SC \"AFTER\"\n");
        rig.clock.onPump.push_back([this] {
            // Asks only once the transfer is under way and the progress display has reached
            // position 2, so the question falls mid-upload, not before the first block.
            if (!closeAllowed && rig.app.uploader.inProgress() && rig.progressDisplay.position >= 2)
                closeAllowed = rig.app.startup.confirmClose();
        });
    }
};

TEST(CloseQuery, NoKeepsTheUploadRunning) {
    // With No the close is refused, the upload finishes with an Ok verdict and the script goes on.
    UploadRun run({false});
    run.rig.app.startup.start();
    EXPECT_EQ(run.rig.op.questions, std::vector<std::string>{kQuestion});
    EXPECT_EQ(run.closeAllowed, false);
    EXPECT_TRUE(run.rig.exits.empty());
    ASSERT_EQ(run.unit.images().size(), 1u);
    EXPECT_EQ(run.unit.images()[0].verdict, unit::Verdict::Ok);
    EXPECT_NE(run.rig.port.written.find("AFTER"), std::string::npos) << "the script went on after the upload";
    EXPECT_TRUE(run.rig.pumpUntilEnded());
    EXPECT_EQ(run.rig.exits, std::vector<int>{0});
}

TEST(CloseQuery, YesEndsAtOnceAndAbandonsTheUpload) {
    UploadRun run({true});
    // Yes ends the process at once: ProcessEnded propagates out of start() while the image is
    // still half sent.
    EXPECT_THROW(run.rig.app.startup.start(), ProcessEnded);
    EXPECT_EQ(run.rig.op.questions, std::vector<std::string>{kQuestion});
    EXPECT_EQ(run.rig.exits, std::vector<int>{0});
    EXPECT_TRUE(run.unit.images().empty()) << "the image never completed";
    EXPECT_TRUE(run.unit.takingImage());
    EXPECT_EQ(run.rig.port.written.find("AFTER"), std::string::npos);
    EXPECT_FALSE(run.rig.port.isOpen()) << "the port is released with the process";
    EXPECT_FALSE(run.rig.view.hidden) << "automatic mode leaves the window as it is";
}

TEST(CloseQuery, WithoutAnUploadEndsWithoutAQuestion) {
    // Without an upload neither mode asks; only the non-automatic run hides the window.
    for (bool automatic : {false, true}) {
        StartupRig rig;
        rig.config(automatic ? std::map<int, std::string>{{8, "Mode=AUTOMATIC"}}
                             : std::map<int, std::string>{});
        rig.app.startupSettings.automaticMode = automatic;
        EXPECT_THROW(rig.app.startup.confirmClose(), ProcessEnded);
        EXPECT_TRUE(rig.op.questions.empty());
        EXPECT_EQ(rig.view.hidden, !automatic);
        EXPECT_EQ(rig.exits, std::vector<int>{0});
    }
}

TEST(CloseQuery, DuringAScriptButOutsideAnUploadEndsWithoutAQuestion) {
    StartupRig rig;
    rig.unitOn(1);
    rig.automatic("_SC \"ONE\"\n_DY 1\n_SC \"TWO\"\n");
    bool closed = false;
    // Closes once, as soon as "ONE" has gone out, which is while the script waits in _DY, so "TWO"
    // must never be written.
    rig.clock.onPump.push_back([&] {
        if (!closed && rig.port.written.find("ONE") != std::string::npos) {
            closed = true;
            rig.app.startup.confirmClose();
        }
    });
    EXPECT_THROW(rig.app.startup.start(), ProcessEnded);
    EXPECT_TRUE(rig.op.questions.empty());
    EXPECT_EQ(rig.port.written.find("TWO"), std::string::npos);
}

} // namespace
