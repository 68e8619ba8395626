// The progress window as designed: captions, facts, the bar's range and steps, and the
// hidden Cancel button that stops a run.

#include "ui/progress_window.h"
#include "upload/progress.h"

#include "support/recording_clock.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Members are initialised in declaration order, so the clock and stop token must come before the
// waiter, and the waiter and window before the Progress built on them; the constructor then wires
// the window's Cancel button to that Progress.
struct Window {
    RecordingClock clock;
    StopToken stop;
    Waiter wait{clock, stop};
    ProgressWindow window;
    Progress progress{wait, window};
    Window() { window.connectCancel(progress); }

    QString text(const char* name) { return window.findChild<QLabel*>(name)->text(); }
    QProgressBar* bar() { return window.findChild<QProgressBar*>("progressBar"); }
    QPushButton* cancel() { return window.findChild<QPushButton*>("cancelButton"); }
};

// Only the checksum and size vary between cases; the name, load address and version text are fixed
// so each label can be checked against a known string.
ImageRecord imageOf(std::uint32_t checksum, std::int32_t size) {
    ImageRecord image;
    image.fileName.assign("/tmp/fw 2.bin");
    image.loadAddress.assign("0x8000");
    image.versionText.assign("12/25/2006_14:30:46");
    image.checksum = checksum;
    image.size = size;
    return image;
}

TEST(ProgressWindow, DesignCaptionsAndFrame) {
    Window w;
    EXPECT_EQ(w.window.windowTitle(), "Velmora Research Inc. :- File Upload Progress");
    EXPECT_EQ(w.window.size(), QSize(430, 154));
    const Qt::WindowFlags flags = w.window.windowFlags();
    // Masking with Qt::WindowType_Mask isolates the window type from the hint bits, so this checks
    // for a tool window whatever hints are set.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(flags &
                 (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint));
    const std::pair<const char*, const char*> captions[] = {
        {"headingLabel", "TRANSFER STATUS "},     {"filePathCaption", "File Path :"},
        {"filePathLabel", "FilePathLabel"},       {"fileNameCaption", "File Name : "},
        {"fileSizeCaption", "File Size"},         {"checksumCaption", "Checksum :"},
        {"loadAddressCaption", "Load Address :"}, {"dateModifiedCaption", "Date Modified:"},
    };
    for (const auto& [name, caption] : captions)
        EXPECT_EQ(w.text(name), caption) << name;
    EXPECT_EQ(w.window.findChild<QLabel*>("headingLabel")->font().pointSize(), 11);
    EXPECT_EQ(w.window.font().family(), "Comic Sans MS");
    EXPECT_EQ(w.window.font().pointSize(), 8);
    EXPECT_EQ(w.bar()->minimum(), 0);
    EXPECT_EQ(w.bar()->maximum(), 100);
    EXPECT_EQ(w.cancel()->text(), "Cancel");

    // Showing with three blocks makes the window visible, but the file path caption and label stay
    // hidden, and Cancel stays hidden and disabled.
    w.progress.show(3, imageOf(1, 1));
    EXPECT_TRUE(w.window.isVisible());
    EXPECT_FALSE(w.window.findChild<QLabel*>("filePathCaption")->isVisible());
    EXPECT_FALSE(w.window.findChild<QLabel*>("filePathLabel")->isVisible());
    EXPECT_FALSE(w.cancel()->isVisible());
    EXPECT_FALSE(w.cancel()->isEnabled());

    // The title is not fixed: setCaption replaces it with any brand text.
    w.window.setCaption("Other Brand :- File Upload Progress");
    EXPECT_EQ(w.window.windowTitle(), "Other Brand :- File Upload Progress");
}

TEST(ProgressWindow, ShowsTheFactsWithTheChecksumInCapitalHex) {
    struct Case {
        std::uint32_t checksum;
        const char* shown;
    };
    // The checksum is shown as capital hex with no leading zeros, e.g. 0x00FF gives "FF" and zero
    // gives "0".
    for (Case c : {Case{0x2AD4, "2AD4"}, Case{0x00FF, "FF"}, Case{0, "0"}}) {
        Window w;
        w.progress.show(2, imageOf(c.checksum, 4500));
        EXPECT_EQ(w.text("checksumLabel"), c.shown);
        EXPECT_EQ(w.text("fileNameLabel"), "/tmp/fw 2.bin");
        EXPECT_EQ(w.text("fileSizeLabel"), "4500");
        EXPECT_EQ(w.text("loadAddressLabel"), "0x8000");
        EXPECT_EQ(w.text("dateModifiedLabel"), "12/25/2006_14:30:46");
    }
}

TEST(ProgressWindow, BarRangeFollowsTheBlocksAndHidingEmptiesIt) {
    struct Case {
        int blocks, steps, maximum, fullAt;
    };
    // 4500 bytes: two blocks and a remainder; the last step keeps the bar full.
    for (Case c : {Case{2, 3, 2, 2}, Case{0, 1, 1, 1}, Case{-1, 1, 1, 1}, Case{10, 4, 10, 4}}) {
        // Traced cases: two blocks set the maximum to 2, and the third step leaves the value at 2
        // rather than going past it; zero or negative blocks still give a maximum of 1, filled by
        // one step; ten blocks with four steps reach 4.
        Window w;
        w.progress.show(c.blocks, imageOf(0, 4500));
        EXPECT_EQ(w.bar()->maximum(), c.maximum) << c.blocks;
        for (int i = 0; i < c.steps; ++i)
            w.progress.step();
        EXPECT_EQ(w.bar()->value(), c.fullAt) << c.blocks;
        // Hiding both hides the window and resets the bar to 0, so a later show begins empty.
        w.progress.hide();
        EXPECT_FALSE(w.window.isVisible());
        EXPECT_EQ(w.bar()->value(), 0);
        w.progress.show(c.blocks, imageOf(0, 4500));
        EXPECT_EQ(w.bar()->value(), 0) << "the next show starts from an empty bar";
    }
}

TEST(ProgressWindow, CancelButtonStopsTheRunUntilTheNextRunStarts) {
    Window w;
    w.progress.show(5, imageOf(0, 10000));
    w.cancel()->setEnabled(true); // nothing in the program enables it; the handler still works
    w.cancel()->click();
    // One click on the enabled button raises the stop count to 1; hiding and showing again leave
    // it there.
    EXPECT_EQ(w.stop.requested(), 1);
    w.progress.hide();
    EXPECT_EQ(w.stop.requested(), 1) << "hiding keeps the flag";
    w.progress.show(5, imageOf(0, 10000));
    EXPECT_EQ(w.stop.requested(), 1) << "showing the window again does not undo a stop";
}

} // namespace
