// The information window as the operator sees it during a port check.

#include "support/recording_clock.h"
#include "ui/port_check_window.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

TEST(PortCheckWindow, DesignStaysOnTopWithoutCloseBox) {
    PortCheckWindow window;
    EXPECT_EQ(window.windowTitle(), "Information");
    EXPECT_EQ(window.size(), QSize(472, 52));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);

    const auto* label = window.findChild<QLabel*>("noticeLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Checking COM Ports Please wait....");
    EXPECT_EQ(label->geometry(), QRect(8, 16, 457, 25));
    EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->font().pixelSize(), 16);
}

TEST(PortCheckWindow, ShowsEachNoticeAndHidesBetweenChecks) {
    PortCheckWindow window;
    PortCheckView& view = window;
    for (const char* text : {"Checking COM Port 1, Baud 38400. Please wait....",
                             "Checking COM Port 2, Baud 9600. Please wait...."}) {
        view.showNotice(text);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.noticeText(), text);
        view.hideNotice();
        EXPECT_FALSE(window.isVisible());
    }
    window.setCaption("Tressik :- Information");
    EXPECT_EQ(window.windowTitle(), "Tressik :- Information");
}

// The check that follows a notice blocks without pumping: the window pumps the clock as
// it shows, once, already on the screen, so that it is painted before the check starts.
TEST(PortCheckWindow, PumpsTheClockOnceAsEachNoticeShows) {
    RecordingClock clock;
    PortCheckWindow window(&clock);
    std::vector<bool> visibleAtPumps;
    clock.onPump.push_back([&] { visibleAtPumps.push_back(window.isVisible()); });
    PortCheckView& view = window;
    view.showNotice("Checking COM Port 1, Baud 38400. Please wait....");
    EXPECT_EQ(visibleAtPumps, std::vector<bool>{true});
    view.hideNotice();
    EXPECT_EQ(visibleAtPumps.size(), 1u) << "hiding does not pump";

    // Given later, as the program's windows get it, the clock works the same.
    RecordingClock later;
    window.setClock(later);
    view.showNotice("Checking COM Port 2, Baud 9600. Please wait....");
    EXPECT_EQ(later.pumps, 1);
    EXPECT_EQ(clock.pumps, 1);
}

} // namespace
