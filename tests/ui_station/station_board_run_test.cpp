// The board on a real station: two zarvex-units on pseudo-terminals, one unit at a time,
// the first slow. Stop pressed once while it loads lets it finish OK and starts no other;
// the window closed while it loads stops it (interrupted). Either way the station writes
// its records, summary and database as the terminal's board does.

#include "support/run_folder.h"
#include "support/unit_process.h"

#include "app/station/station.h"
#include "ui/station_board_window.h"
#include "ui/station_tile.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// StopOnce clicks Stop a single time and Close closes the board; the watch timer below takes
// either one only once the first tile's phase reads "loading", so it lands while the slow unit is
// mid-load.
enum class Action { StopOnce, Close };

// What a run leaves behind, read after execute returns; status stays -1 until execute sets it, and
// the tile texts stay empty unless the board shows exactly two tiles.
struct Ended {
    int status = -1;
    QString firstResult; // the tile's large type
    QString secondPhase;
    QString done;
    QString note;
    QJsonObject firstRecord;
    QJsonObject summary;
};

// A 6000-byte image sent at 9600 baud keeps unit a loading long enough for the watch to catch it,
// and --jobs 1 keeps b waiting behind a, so b must end "not run".
Ended runStation(Action action) {
    RunFolder folder;
    folder.writeImage("fw.bin", 6000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    UnitProcess slow({"--pty", "--loader-mode", "--baud", "9600"});
    UnitProcess next({"--pty", "--loader-mode"});
    const ParsedStationOptions parsed =
        parseStationOptions({"load.sld", "--jobs", "1", "--out", "out", "--window", "--slot",
                             "a=" + slow.where(), "--slot", "b=" + next.where()});
    EXPECT_EQ(parsed.error, "");
    const QString startDir = QDir::currentPath();
    // The script, the image and "out" are relative paths, so the folder is made current before the
    // Station is built; the old directory is restored right after execute.
    QDir::setCurrent(folder.path(""));

    StationBoardWindow board(false);
    Station station(parsed.options, ZARVEX_PATH, board);
    // The board's Stop is wired to station.stop and its close to station.stopAll, as the
    // terminal's board does.
    board.onStop = [&] { station.stop(); };
    board.onClose = [&] { station.stopAll(); };
    // acted keeps the action to one; the 20 ms watch can only fire while execute processes events.
    bool acted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // No tiles exist until the station reports its slots.
        if (acted || board.tiles().empty())
            return;
        if (!board.tiles()[0]->findChild<QLabel*>("phase")->text().startsWith("loading"))
            return;
        acted = true;
        if (action == Action::Close)
            board.close();
        else
            QTest::mouseClick(board.findChild<QPushButton*>("stopButton"), Qt::LeftButton);
    });
    watch.start(20);
    Ended ended;
    ended.status = station.execute();
    watch.stop();
    QDir::setCurrent(startDir);
    EXPECT_TRUE(acted) << "the first unit was never seen loading";
    // With any other tile count the two texts stay empty, so the tests' EXPECT_EQ checks fail
    // instead of indexing past the end.
    if (board.tiles().size() == 2) {
        ended.firstResult = board.tiles()[0]->resultText();
        ended.secondPhase = board.tiles()[1]->findChild<QLabel*>("phase")->text();
    }
    ended.done = board.findChild<QLabel*>("doneCount")->text();
    ended.note = board.findChild<QLabel*>("stationNote")->text();
    // The records are read through folder.path, since the current directory has already been
    // restored.
    ended.firstRecord = readJson(folder.path("out/a/result.json"));
    ended.summary = readJson(folder.path("out/summary.json"));
    EXPECT_TRUE(QFile::exists(folder.path("out/results.sqlite")));
    EXPECT_FALSE(QFile::exists(folder.path("out/b/result.json"))) << "b never started";
    return ended;
}

TEST(StationBoardRun, StopOnceLetsTheUnitFinish) {
    const Ended ended = runStation(Action::StopOnce);
    EXPECT_EQ(ended.status, 1) << "b did not run";
    EXPECT_EQ(ended.firstRecord.value("result").toString(), "ok");
    EXPECT_EQ(ended.firstResult, "OK");
    EXPECT_EQ(ended.secondPhase, "not run");
    EXPECT_EQ(ended.done, "Done 1");
    EXPECT_EQ(ended.note, "The station has ended: not every unit is ok.");
    EXPECT_TRUE(ended.summary.value("interrupted").toBool());
    EXPECT_EQ(ended.summary.value("totals").toObject().value("not_run").toInt(), 1);
}

TEST(StationBoardRun, ClosingTheWindowStopsTheUnit) {
    const Ended ended = runStation(Action::Close);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.firstRecord.value("result").toString(), "interrupted");
    EXPECT_EQ(ended.firstResult, "FAILED");
    EXPECT_EQ(ended.secondPhase, "not run");
    EXPECT_TRUE(ended.summary.value("interrupted").toBool());
}

} // namespace
