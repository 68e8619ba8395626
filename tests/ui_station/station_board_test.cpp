// The station board from a scripted stream of station updates: a tile through each phase
// (waiting, a load with its rate and time left, a failure's code the moment it is reported,
// OK, FAILED with its code and message), the counts at the top, --loop's units, the two
// presses of Stop and the close, and a grid that reflows with the width and the font.

#include "ui/station_board_window.h"
#include "ui/station_tile.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace zarvex;

namespace {

// A missing label yields "<no name>" rather than a null dereference, so the failed EXPECT_EQ
// prints which label was absent.
QString textOf(const QWidget& parent, const char* name) {
    const auto* label = parent.findChild<QLabel*>(name);
    return label ? label->text() : "<no " + QString(name) + ">";
}

// The bar's value; -1 when the tile does not show it.
int barOf(const QWidget& tile) {
    // The bar is assumed to exist; a hidden bar gives -1, which is the value the steps use for "no
    // bar".
    const auto* bar = tile.findChild<QProgressBar*>("progress");
    return bar->isHidden() ? -1 : bar->value();
}

// Every line gets the same port, so each step can check it; running is true only for phases from
// Probing through AwaitingPrompt in the enum's order, and Waiting, Done and NotRun fall outside
// that range.
SlotLine slotLine(const std::string& name, SlotPhase phase) {
    SlotLine line;
    line.slot = name;
    line.port = "/dev/ttyUSB0";
    line.phase = phase;
    line.running = phase >= SlotPhase::Probing && phase <= SlotPhase::AwaitingPrompt;
    return line;
}

TEST(StationBoard, ATileThroughEachPhase) {
    StationBoardWindow board(false);
    board.show();
    // One update of the slot and what the tile must show after it; the steps run in order against
    // the same board.
    struct Step {
        const char* what;
        SlotLine line;
        QString phase;
        int bar; // -1: no bar
        QString rate;
        QString result;
        QString error; // contained in the error line; empty: the line is empty
    };
    // The rate and time left are traced from these numbers: 1000 B/s shows as "1.0 KB/s", and
    // 10000 - 4000 = 6000 bytes left at 1000 B/s gives "6 s left".
    SlotLine loading = slotLine("a", SlotPhase::Loading);
    loading.percent = 40;
    loading.bytesSent = 4000;
    loading.bytesTotal = 10000;
    loading.bytesPerSecond = 1000;
    // The slot is still running yet already carries an error code, so the code must appear at
    // once, before the Done phase.
    SlotLine failing = slotLine("a", SlotPhase::Loader);
    failing.percent = 100;
    failing.errorCode = "no-response";
    // The message holds angle brackets; the step expects "&lt;from" after a bold code, so the
    // error line is rich text with the message escaped.
    SlotLine failed = slotLine("a", SlotPhase::Done);
    failed.result = "failed";
    failed.errorCode = "no-response";
    failed.message = "load.sld:7: no reply <from the unit>";
    failed.units = failed.failed = 1;
    SlotLine ok = slotLine("a", SlotPhase::Done);
    ok.result = "ok";
    ok.unitId = "SN-7";
    ok.units = 1;
    const std::vector<Step> steps = {
        {"queued", slotLine("a", SlotPhase::Waiting), "waiting", 0, "", "", ""},
        {"probing", slotLine("a", SlotPhase::Probing), "probing", 0, "", "", ""},
        {"loading", loading, "loading 40 %", 40, "1.0 KB/s, 6 s left", "", ""},
        {"after the image",
         [&] {
             // With every byte sent nothing is left to wait for, so the rate is shown without a
             // time left.
             SlotLine l = loading;
             l.phase = SlotPhase::AwaitingPrompt;
             l.bytesSent = 10000;
             return l;
         }(),
         "waiting for prompt", 100, "1.0 KB/s", "", ""},
        {"failing, still running", failing, "loader", 100, "", "", "no-response"},
        {"failed", failed, "failed: no-response", -1, "", "FAILED",
         "no-response</b>: load.sld:7: no reply &lt;from"},
        {"ok", ok, "done", 100, "", "OK", ""},
        {"never ran", slotLine("a", SlotPhase::NotRun), "not run", 100, "", "", ""},
    };
    // Each step replaces the board's only line with a new one, and the board must still show
    // exactly one tile.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        board.slotsChanged({step.line});
        ASSERT_EQ(board.tiles().size(), 1u);
        const StationTile& tile = *board.tiles()[0];
        EXPECT_EQ(textOf(tile, "phase"), step.phase);
        EXPECT_EQ(barOf(tile), step.bar);
        EXPECT_EQ(textOf(tile, "rate"), step.rate);
        EXPECT_EQ(tile.resultText(), step.result);
        EXPECT_EQ(textOf(tile, "port"), "/dev/ttyUSB0");
        if (step.error.isEmpty())
            EXPECT_EQ(textOf(tile, "error"), "");
        else
            EXPECT_TRUE(textOf(tile, "error").contains(step.error)) << textOf(tile, "error").toStdString();
        // OK must be green (#1e8e3e) and FAILED red (#d93025).
        if (!step.result.isEmpty()) {
            const QString colour = tile.findChild<QLabel*>("result")->styleSheet();
            EXPECT_TRUE(colour.contains(step.result == "OK" ? "#1e8e3e" : "#d93025")) << colour.toStdString();
        }
        // Only a FAILED result marks the tile; OK and a tile with no result stay unmarked.
        EXPECT_EQ(tile.markedFailed(), step.result == "FAILED") << "a failed tile stands out";
    }
    // Tracing the two cases: 125 s is 2 min 5 s, while 3725 s is 1 h 2 min 5 s shown as "1 h 2
    // min", so the seconds are dropped once there are hours.
    EXPECT_EQ(durationText(125), "2 min 5 s");
    EXPECT_EQ(durationText(3725), "1 h 2 min");
    EXPECT_EQ(textOf(*board.tiles()[0], "slotName"), "a");
    // Once the unit's id is known it follows the slot name after two spaces.
    board.slotsChanged({ok});
    EXPECT_EQ(textOf(*board.tiles()[0], "slotName"), "a  SN-7") << "the unit's id once known";
}

// The board is built with true, the --loop form, which shows a units line per tile.
TEST(StationBoard, CountsAtTheTopAndTheLoopsUnits) {
    StationBoardWindow board(true);
    board.show();
    std::vector<SlotLine> lines;
    SlotLine a = slotLine("a", SlotPhase::AwaitingUnit);
    a.units = 3;
    a.failed = 1;
    // Slot a now awaits a new unit, so this ok result must not be shown.
    a.result = "ok"; // its last unit, already taken away
    SlotLine b = slotLine("b", SlotPhase::AwaitingRemoval);
    b.units = 2;
    b.failed = 2;
    b.result = "failed";
    b.errorCode = "not-in-loader-mode";
    SlotLine c = slotLine("c", SlotPhase::Loading);
    c.percent = 10;
    board.slotsChanged({a, b, c});
    // The counts come from the units lines: Done is 3 + 2 + 0 = 5, Failed is 1 + 2 = 3, and OK is
    // 5 - 3 = 2.
    EXPECT_EQ(textOf(board, "doneCount"), "Done 5");
    EXPECT_EQ(textOf(board, "okCount"), "OK 2");
    EXPECT_EQ(textOf(board, "failedCount"), "Failed 3");
    const auto& tiles = board.tiles();
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(textOf(*tiles[0], "phase"), "waiting for a unit");
    EXPECT_EQ(tiles[0]->resultText(), "") << "a new unit is awaited: the last one's result is gone";
    EXPECT_EQ(textOf(*tiles[0], "units"), "units 3, failed 1");
    EXPECT_EQ(textOf(*tiles[1], "phase"), "take the unit away");
    EXPECT_EQ(tiles[1]->resultText(), "FAILED") << "shown until the unit is taken away";
    EXPECT_EQ(textOf(*tiles[1], "units"), "units 2, failed 2");
    EXPECT_EQ(textOf(*tiles[2], "units"), "units 0, failed 0");

    // Without --loop the units label is hidden, and Done is 0 because c reports no units.
    StationBoardWindow once(false);
    once.slotsChanged({c});
    EXPECT_TRUE(once.tiles()[0]->findChild<QLabel*>("units")->isHidden()) << "without --loop no units";
    EXPECT_EQ(textOf(once, "doneCount"), "Done 0");
}

TEST(StationBoard, StopTwiceThenTheEnd) {
    StationBoardWindow board(false);
    int stops = 0;
    int closes = 0;
    board.onStop = [&] { ++stops; };
    board.onClose = [&] { ++closes; };
    board.show();
    board.slotsChanged({slotLine("a", SlotPhase::Loading)});
    auto* stop = board.findChild<QPushButton*>("stopButton");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), "Stop");
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_EQ(stops, 1);
    // No station runs here, so the test makes the station's answer to each press itself.
    board.stopping(StopStage::Finishing); // as the station answers the first press
    EXPECT_EQ(stop->text(), "Stop all now");
    EXPECT_TRUE(textOf(board, "stationNote").startsWith("Stopping: the units in progress finish"));
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_EQ(stops, 2);
    board.stopping(StopStage::StoppingAll);
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(textOf(board, "stationNote"), "Stopping every unit now.");
    // Closing while the station still runs calls onClose exactly once.
    board.close();
    EXPECT_EQ(closes, 1) << "a close while the station runs stops every unit";

    StationBoardWindow ended(false);
    ended.onClose = [&] { ++closes; };
    ended.show();
    // Once ended(1) is called, Stop is disabled and the note reports that not every unit is ok.
    ended.ended(1);
    EXPECT_FALSE(ended.findChild<QPushButton*>("stopButton")->isEnabled());
    EXPECT_EQ(textOf(ended, "stationNote"), "The station has ended: not every unit is ok.");
    ended.close();
    // The count stays 1: the first board's close was the only one that called onClose.
    EXPECT_EQ(closes, 1) << "after the end a close stops nothing";
}

TEST(StationBoard, TheGridReflowsWithTheWidthAndTheFont) {
    StationBoardWindow board(false);
    board.show();
    std::vector<SlotLine> six;
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        six.push_back(slotLine(name, SlotPhase::Loader));
    board.slotsChanged(six);
    // Widths are set in multiples of one tile's column width: seven widths fit all six tiles in a
    // row, one and a half fit a single column, and four fit at least two.
    const int tileWidth = board.tiles()[0]->columnWidth();
    board.resize(tileWidth * 7, 600);
    // Events are processed so the board lays out again at the new size before columns() is read.
    QApplication::processEvents();
    EXPECT_EQ(board.columns(), 6);
    board.resize(tileWidth + tileWidth / 2, 600);
    QApplication::processEvents();
    EXPECT_EQ(board.columns(), 1);
    board.resize(tileWidth * 4, 600);
    QApplication::processEvents();
    const int wide = board.columns();
    EXPECT_GE(wide, 2);
    QFont larger = board.font();
    // Doubling the font must widen every tile, so at the same width fewer columns fit.
    larger.setPointSizeF(larger.pointSizeF() * 2);
    board.setFont(larger);
    QApplication::processEvents();
    EXPECT_GT(board.tiles()[0]->columnWidth(), tileWidth) << "tiles follow the font";
    EXPECT_LT(board.columns(), wide);
}

} // namespace
