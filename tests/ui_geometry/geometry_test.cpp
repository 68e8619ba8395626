// Windows as they open on a 1366x768 screen: the station board shows every tile of 3, 8 and
// 16 slots whole, without scrolling, and opens next time at the size the operator gave it;
// the Runs window's transcript opens on the Runs window's screen, wholly inside it.

#include "app/record/recorded_runs.h"
#include "ui/runs_window.h"
#include "ui/station_board_window.h"
#include "ui/station_tile.h"

#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace zarvex;

namespace {

// Bounds against hangs, never measurements.
constexpr int kShowMs = 10000;

QRect freeScreen() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

std::string text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

std::vector<SlotLine> slotLines(int count) {
    std::vector<SlotLine> lines;
    for (int i = 0; i < count; ++i) {
        SlotLine line;
        line.slot = "slot" + std::to_string(i + 1);
        line.port = "/dev/ttyUSB" + std::to_string(i);
        line.phase = SlotPhase::Loading;
        line.running = true;
        line.percent = 40;
        lines.push_back(line);
    }
    // The third unit failed: the one the board must never hide.
    if (count >= 3) {
        SlotLine& failed = lines[2];
        failed.phase = SlotPhase::Done;
        failed.running = false;
        failed.result = "failed";
        failed.errorCode = "no-prompt-after-upload";
        failed.message = "load.sld:4: Error! Unable to receive prompt after upload.";
        failed.units = failed.failed = 1;
    }
    return lines;
}

// Opens a board for `count` slots as the station does, and waits until it is on the screen.
void open(StationBoardWindow& board, int count) {
    board.started();
    board.slotsChanged(slotLines(count));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board, kShowMs));
    QTest::qWait(100); // the server's answer to the last configure
}

TEST(StationBoardOnTheScreen, OpensShowingEveryTileWhole) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1366, 768));
    for (const int count : {3, 8, 16}) {
        SCOPED_TRACE(std::to_string(count) + " slots");
        StationBoardWindow board(false);
        open(board, count);
        EXPECT_TRUE(freeScreen().contains(board.frameGeometry())) << text(board.frameGeometry());
        const auto* scroll = board.findChild<QScrollArea*>();
        const QWidget* viewport = scroll->viewport();
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "nothing to scroll to";
        ASSERT_EQ(board.tiles().size(), std::size_t(count));
        for (const StationTile* tile : board.tiles()) {
            const QRect shown(tile->mapTo(viewport, QPoint(0, 0)), tile->size());
            EXPECT_TRUE(viewport->rect().contains(shown)) << text(shown) << " in " << text(viewport->rect());
            EXPECT_GE(tile->height(), tile->minimumSizeHint().height()) << "not squeezed";
        }
        EXPECT_TRUE(board.tiles()[2]->markedFailed());
        EXPECT_GE(board.tileScale(), 0.5);
    }
}

TEST(StationBoardOnTheScreen, OpensAtTheSizeTheOperatorGaveIt) {
    const QSize given(900, 500);
    {
        StationBoardWindow board(false);
        open(board, 8);
        ASSERT_NE(board.size(), given);
        // The operator's resize, through the X server as a window manager's would come.
        ASSERT_EQ(
            QProcess::execute("xdotool", {"windowsize", QString::number(board.winId()),
                                          QString::number(given.width()), QString::number(given.height())}),
            0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return board.size() == given; }, kShowMs))
            << board.size().width() << "x" << board.size().height();
        board.close();
    }
    StationBoardWindow again(false);
    open(again, 8);
    EXPECT_EQ(again.size(), given);
    QSettings("Zarvex", "zarvex").remove(StationBoardWindow::kSizeKey);
    StationBoardWindow fresh(false);
    open(fresh, 8);
    EXPECT_NE(fresh.size(), given) << "nothing remembered: the board chooses again";
}

TEST(RunsWindowOnTheScreen, TheTranscriptOpensOnTheRunsWindowsScreen) {
    QTemporaryDir folder;
    RecordedRun run;
    run.folder = folder.path().toStdString();
    run.transcript = folder.filePath("transcript.txt").toStdString();
    QFile file(QString::fromStdString(run.transcript));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("2026-12-13T10:00:00.000Z EV run boot.sld\n");
    file.close();

    RunsWindow window(folder.path().toStdString());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kShowMs));
    // In the screen's bottom right corner, where a transcript of its size would run off it.
    const QRect screen = freeScreen();
    window.move(screen.right() - window.width(), screen.bottom() - window.height());
    QTest::qWait(100);

    ASSERT_TRUE(window.showTranscript(run));
    QPlainTextEdit* view = window.transcriptView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view, kShowMs));
    QTest::qWait(100);
    EXPECT_EQ(view->screen(), window.screen());
    EXPECT_TRUE(screen.contains(view->frameGeometry())) << text(view->frameGeometry());
}

} // namespace
