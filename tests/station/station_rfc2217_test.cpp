// `zarvex station` with remote serial ports: two units behind a real ser2net beside one on
// a local pseudo-terminal; and --loop on a remote port, where ser2net takes connections
// whether a unit is there or not, so that only the probe tells.

#include "station_rig.h"
#include "support/ser2net_process.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>

using namespace zarvex;
using namespace zarvex::test;

namespace {

#define SKIP_WITHOUT_SER2NET()                                                                               \
    if (Ser2netProcess::program().isEmpty()) {                                                               \
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";                    \
    }

TEST(StationRfc2217, TwoRemoteSlotsAndALocalOne) {
    SKIP_WITHOUT_SER2NET();
    RunFolder folder;
    folder.writeImage("fw.bin", 3000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    UnitProcess a({"--pty"}), b({"--pty"}), local({"--pty"});
    ASSERT_TRUE(a.started() && b.started() && local.started());
    Ser2netProcess ser2net({a.where(), b.where()});
    ASSERT_TRUE(ser2net.started()) << ser2net.error().toStdString();
    const std::map<std::string, QString> ports = {
        {"a", ser2net.url(0)}, {"b", ser2net.url(1)}, {"c", QString::fromStdString(local.where())}};
    QStringList args{"station", "load.sld", "--out", "out"};
    for (const auto& [name, port] : ports)
        args << "--slot" << QString::fromStdString(name) + "=" + port;
    ZarvexProcess station(folder.path(""), args);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.exitCode(), 0) << station.stdErr().toStdString();

    const std::vector<RunRow> rows = rowsIn(folder.path("out/results.sqlite"));
    ASSERT_EQ(rows.size(), 3u);
    for (const RunRow& row : rows) {
        const std::string slot = row.slot.value_or("?");
        SCOPED_TRACE(slot);
        EXPECT_EQ(row.result, "ok");
        EXPECT_EQ(row.port, ports.at(slot).toStdString());
        ASSERT_EQ(row.loads.size(), 1u);
        EXPECT_EQ(row.loads[0].bytesSent, 3000);
        const QJsonObject link = readJson(folder.path("out/" + QString::fromStdString(slot) + "/result.json"))
                                     .value("link")
                                     .toObject();
        EXPECT_EQ(link.value("kind").toString(), slot == "c" ? "serial" : "rfc2217");
    }
    for (UnitProcess* unit : {&a, &b, &local}) {
        const auto images = unit->events("image");
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].value("verdict").toString(), "ok");
    }
}

// The unit sits behind a link that ser2net opens for each connection: with the link gone,
// ser2net still takes the probe's connection but nothing answers it.
TEST(StationRfc2217, LoopTellsAUnitByItsAnswerToTheProbe) {
    SKIP_WITHOUT_SER2NET();
    RunFolder folder;
    folder.writeImage("fw.bin", 2000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    UnitProcess unit({"--pty", "--loader-mode"});
    ASSERT_TRUE(unit.started());
    const QString link = folder.path("unit-link");
    const QString target = QString::fromStdString(unit.where());
    ASSERT_TRUE(QFile::link(target, link));
    Ser2netProcess ser2net({link.toStdString()});
    ASSERT_TRUE(ser2net.started()) << ser2net.error().toStdString();
    ZarvexProcess station(folder.path(""),
                          {"station", "load.sld", "--slot", "a=" + ser2net.url(), "--loop", "--out", "out"});
    const QString prefix = "a " + ser2net.url() + ": ";
    ASSERT_TRUE(station.waitForText(prefix + "take the unit away")) << station.stdErr().toStdString();
    ASSERT_TRUE(QFile::remove(link));
    // The first wait for a unit was before the first run.
    ASSERT_TRUE(station.waitForText(prefix + "waiting for a unit", 2)) << station.stdErr().toStdString();
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(station.waitForText(prefix + "take the unit away", 2)) << station.stdErr().toStdString();
    station.signal(SIGINT);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.exitCode(), 0) << station.stdErr().toStdString();

    const std::vector<RunRow> rows = rowsIn(folder.path("out/results.sqlite"));
    ASSERT_EQ(rows.size(), 2u);
    for (const RunRow& row : rows)
        EXPECT_EQ(row.result, "ok");
    EXPECT_EQ(unit.events("image").size(), 2u);
}

} // namespace
