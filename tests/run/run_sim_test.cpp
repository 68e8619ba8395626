// `zarvex run --port sim`: the demo script against the unit model in process, in virtual
// time, with the record a pipeline gates on; zarvex-unit's faults through the sim options.

#include "run_rig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zarvex::test;

namespace {

// Returns an empty object when the bytes do not parse as one JSON object.
QJsonObject recordOf(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

// Copies the demo script from the source tree and writes its image under run/. The sha256 check
// below ties the load to this image.
TEST(RunSim, DemoScriptLoadsItsImageInVirtualTime) {
    RunFolder folder;
    QFile demo(QString(ZARVEX_SOURCE_DIR) + "/demo/demo.sld");
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    folder.write("demo.sld", demo.readAll());
    QDir(folder.path("")).mkdir("run");
    const QByteArray image = folder.writeImage("run/demo_image.bin", 51200);
    ZarvexRun run(folder.path(""), {"demo.sld", "--port", "sim", "--json", "-"});
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();
    const QJsonObject record = recordOf(run.stdOut());
    EXPECT_EQ(record.value("result").toString(), "ok");
    EXPECT_TRUE(record.value("simulated").toBool());
    EXPECT_EQ(record.value("link").toObject().value("kind").toString(), "sim");
    const QJsonArray loads = record.value("loads").toArray();
    ASSERT_EQ(loads.size(), 1);
    const QJsonObject load = loads.at(0).toObject();
    EXPECT_EQ(load.value("sha256").toString(),
              QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(load.value("result").toString(), "ok");
    EXPECT_EQ(load.value("bytes_sent").toInt(), 51200);
    // 51200 bytes at 38400 baud take 13.3 s of the line, and the script's own pauses come on top.
    EXPECT_GT(load.value("seconds").toDouble(), 13.3);
    // The estimated duration must exceed the load's own time.
    EXPECT_GT(record.value("estimated_duration_s").toDouble(), load.value("seconds").toDouble());
}

// A transfer costs bytes × 10 / baud of virtual time: a quarter of the rate, four times the time.
TEST(RunSim, TransferTimeFollowsTheBaudRate) {
    RunFolder folder;
    folder.writeImage("fw.bin", 19200);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    std::vector<double> seconds;
    // The order is fixed, so seconds[0] comes from the 38400 run and seconds[1] from the 9600 run.
    for (const QString baud : {"38400", "9600"}) {
        ZarvexRun run(folder.path(""), {"load.sld", "-q", "--json", "-", "--port", "sim", "-b", baud});
        ASSERT_TRUE(run.waitForEnd());
        ASSERT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();
        const QJsonObject record = recordOf(run.stdOut());
        EXPECT_EQ(record.value("link").toObject().value("baud").toInt(), baud.toInt());
        seconds.push_back(record.value("loads").toArray().at(0).toObject().value("seconds").toDouble());
    }
    // The transfer's time also holds the short pause after the progress display shows.
    EXPECT_NEAR(seconds[0], 19200 * 10 / 38400.0, 0.25);
    // The expected times are 19200 × 10 / 38400 = 5.0 s and 19200 × 10 / 9600 = 20.0 s, each
    // within 0.25 s.
    EXPECT_NEAR(seconds[1], 19200 * 10 / 9600.0, 0.25);
}

// One case: a label, the --port value with its sim options after "sim:", the script text, and the
// expected exit code and record result.
struct Row {
    const char* name;
    QString port;
    QString script;
    int exitCode;
    QString result;
};

// Every row's run is started before any is awaited, so the cases run side by side. The exit codes
// here pair 0 with ok, 1 with failed, 2 with usage, 3 with no-unit and 4 with link-lost.
TEST(RunSim, OptionsAndFaultsOfTheUnit) {
    const QString load = loadScript("fw.bin");
    const std::vector<Row> rows = {
        {"an hour of waiting ends at once", "sim", "_DY 818182\n_FI\n", 0, "ok"},
        {"silent unit", "sim:silent", load, 3, "no-unit"},
        {"unit that never takes the entry", "sim:entry=NEVER", load, 1, "failed"},
        {"unit already in loader mode", "sim:start-loader,entry=NEVER", load, 0, "ok"},
        {"link dropped mid-image", "sim:loader-mode,close-after=3000", load, 4, "link-lost"},
        {"unit stops taking bytes mid-image", "sim:loader-mode,stall-after=3000", load, 1, "failed"},
        {"binary replies", "sim:binary-reply", load, 1, "failed"},
        // The script's own message says what it likes; it is no failure of the run.
        {"version below the compare", "sim:version=1.5", "_QC \"VER\"\n_AL \"2\" _DM \"Error! too old\"\n", 0,
         "ok"},
        {"link option refused", "sim:tcp=4000", load, 2, "usage"},
        {"unknown option", "sim:colour=red", load, 2, "usage"},
    };
    // Each folder is kept alive next to its run until the test ends. A run still going is killed
    // by ZarvexRun's destructor.
    std::vector<std::pair<std::unique_ptr<RunFolder>, std::unique_ptr<ZarvexRun>>> started;
    for (const Row& row : rows) {
        auto folder = std::make_unique<RunFolder>();
        // Every folder gets the image, even when its row's script loads nothing.
        folder->writeImage("fw.bin", 6000);
        folder->write("load.sld", row.script.toUtf8());
        auto run =
            std::make_unique<ZarvexRun>(folder->path(""), QStringList{"load.sld", "-q", "--progress", "none",
                                                                      "--json", "-", "--port", row.port});
        started.emplace_back(std::move(folder), std::move(run));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        ZarvexRun& run = *started[i].second;
        ASSERT_TRUE(run.waitForEnd()) << row.name;
        EXPECT_EQ(run.exitCode(), row.exitCode) << row.name << "\n" << run.stdErr().toStdString();
        const QJsonObject record = recordOf(run.stdOut());
        EXPECT_EQ(record.value("result").toString(), row.result) << row.name;
    }
    // The first row ends ok while its record estimates at least an hour, so its waiting was
    // counted but not spent.
    EXPECT_GE(recordOf(started[0].second->stdOut()).value("estimated_duration_s").toDouble(), 3600.0);
}

} // namespace
