// `zarvex station --window`: the station keeps the option for itself, never hands it to its
// runs, and without a display it refuses with status 2 before it makes anything.

#include "station_rig.h"

#include "app/station/slot_runner.h"
#include "app/station/station_options.h"

#include <QDir>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zarvex;
using namespace zarvex::test;

namespace {

TEST(StationWindow, TheOptionIsTheStationsOwn) {
    const ParsedStationOptions parsed =
        parseStationOptions({"load.sld", "--window", "--baud", "9600", "--slot", "a=COM1", "--loop"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options.window);
    SlotSetup setup;
    setup.runArgs = parsed.options.runArgs;
    const QStringList args = runArguments(parsed.options.unitSlots[0], setup, "/tmp/out/a");
    EXPECT_FALSE(args.contains("--window")) << args.join(' ').toStdString();
    EXPECT_FALSE(args.contains("--loop"));
    // What is not the station's goes on to the run as given.
    const qsizetype baud = args.indexOf("--baud");
    ASSERT_GE(baud, 0) << args.join(' ').toStdString();
    EXPECT_EQ(args.value(baud + 1), "9600");
    EXPECT_EQ(args.value(args.indexOf("--port") + 1), "COM1");
    EXPECT_TRUE(args.contains("load.sld"));
    EXPECT_FALSE(parseStationOptions({"load.sld", "--slot", "a=COM1"}).options.window);
}

TEST(StationWindow, WithoutADisplayItIsAUsageFault) {
    RunFolder folder;
    folder.write("load.sld", "_TC \"^M\"\n");
    QProcess station;
    station.setWorkingDirectory(folder.path(""));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    station.setProcessEnvironment(env);
    station.start(ZARVEX_PATH, {"station", "load.sld", "--slot", "a=sim", "--out", "out", "--window"});
    ASSERT_TRUE(station.waitForFinished(kStationPatienceMs));
    const QString err = QString::fromLocal8Bit(station.readAllStandardError());
    EXPECT_EQ(station.exitCode(), 2) << err.toStdString();
    EXPECT_TRUE(err.startsWith("zarvex station: --window needs a display")) << err.toStdString();
    EXPECT_FALSE(QDir(folder.path("out")).exists()) << "nothing is made before the refusal";
}

} // namespace
