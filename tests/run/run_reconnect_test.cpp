// A serial port that goes away during `zarvex run`: a unit that re-enumerates on entering
// its loader is waited for and the run carries on; without the wait, or when it never
// comes back, the run ends as link-lost; a port lost in the middle of an image fails that
// load. And the usb: port text: no match, or text that is not understood.

#include "run_rig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <signal.h>
#include <sys/types.h>

using namespace zarvex::test;

namespace {

// The by-path folder the runs look for usb: ports in, shared by the rows.
class LinksFolder {
public:
    LinksFolder() {
        QDir(dir_.path()).mkpath("by-path");
        qputenv("ZARVEX_SERIAL_LINKS", dir_.path().toUtf8());
    }
    ~LinksFolder() { qunsetenv("ZARVEX_SERIAL_LINKS"); }
    QString byPath(const QString& name) const { return dir_.filePath("by-path/" + name); }

private:
    QTemporaryDir dir_;
};

// The entry command as a query: the unit goes away with the query in flight.
const char* const kQueryScript = "_QC \"LOADR\"\n_LP 1\n_LF fw.bin\n_LA 8000\n_LV 1.0\n_LD\n";

struct Row {
    const char* name;
    QString script;       // empty: loadScript (_TC first)
    QStringList unitArgs; // the unit serves its terminal under LINK
    QString port;         // LINK: the link's path; USB: usb:location= its by-path name
    QStringList extraArgs;
    int exitCode;
    int reconnects;
    QString loadResult; // empty: no load
    QString unitImage;  // the verdict of the unit's one image; empty: none
    int entryLines;     // the LOADR lines the unit got
};

struct Started {
    std::unique_ptr<RunFolder> folder;
    std::unique_ptr<UnitProcess> unit;
    std::unique_ptr<ZarvexRun> run;
};

TEST(RunReconnect, AUnitThatGoesAwayIsWaitedForOnlyOutsideAnImage) {
    LinksFolder links;
    const std::vector<Row> rows = {
        {"re-enumerates, by path", "", {"--reenumerate", "1500"}, "LINK", {}, 0, 1, "ok", "ok", 1},
        {"re-enumerates, by usb location", "", {"--reenumerate", "1500"}, "USB", {}, 0, 1, "ok", "ok", 1},
        {"query in flight is sent again",
         kQueryScript,
         {"--reenumerate", "1500"},
         "LINK",
         {},
         0,
         1,
         "ok",
         "ok",
         2},
        {"re-enumerates, no reconnect",
         "",
         {"--reenumerate", "1500"},
         "LINK",
         {"--reconnect", "0"},
         4,
         0,
         "",
         "",
         1},
        {"never comes back", "", {"--reenumerate", "600000"}, "LINK", {"--reconnect", "2"}, 4, 0, "", "", 1},
        {"lost mid-image",
         "",
         {"--loader-mode", "--close-after", "3000"},
         "LINK",
         {},
         4,
         0,
         "failed",
         "incomplete",
         0},
    };
    std::vector<Started> started;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const QString name = QString("pci-0000:00:14.0-usb-0:%1:1.0-port0").arg(i + 1);
        const QString link = links.byPath(name);
        Started s;
        s.folder = std::make_unique<RunFolder>();
        s.folder->writeImage("fw.bin", 6000);
        s.folder->write("load.sld", (row.script.isEmpty() ? loadScript("fw.bin") : row.script).toUtf8());
        s.unit = std::make_unique<UnitProcess>(QStringList{"--pty", "--link", link} + row.unitArgs);
        const QString port = row.port == "LINK" ? link : "usb:location=" + name;
        s.run = std::make_unique<ZarvexRun>(s.folder->path(""),
                                            QStringList{"load.sld", "-q", "--progress", "none", "--json",
                                                        "result.json", "--transcript", "session.txt",
                                                        "--events", "events.jsonl", "-p", port} +
                                                row.extraArgs);
        started.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        ZarvexRun& run = *started[i].run;
        UnitProcess& unit = *started[i].unit;
        ASSERT_TRUE(run.waitForEnd()) << row.name;
        EXPECT_EQ(run.exitCode(), row.exitCode) << row.name << "\n" << run.stdErr().toStdString();
        const QJsonObject record = readJson(started[i].folder->path("result.json"));
        const QJsonArray reconnects = record.value("reconnects").toArray();
        EXPECT_TRUE(record.value("reconnects").isArray()) << row.name;
        EXPECT_EQ(reconnects.size(), row.reconnects) << row.name;
        for (const QJsonValue& entry : reconnects) {
            EXPECT_FALSE(entry.toObject().value("at").toString().isEmpty()) << row.name;
            EXPECT_GT(entry.toObject().value("after_s").toDouble(), 0.5) << row.name;
            EXPECT_TRUE(entry.toObject().value("device").toString().startsWith("/dev/pts/")) << row.name;
        }
        const QJsonArray loads = record.value("loads").toArray();
        EXPECT_EQ(loads.size(), row.loadResult.isEmpty() ? 0 : 1) << row.name;
        if (!loads.isEmpty()) {
            EXPECT_EQ(loads[0].toObject().value("result").toString(), row.loadResult) << row.name;
        }
        // What the unit itself got.
        ASSERT_TRUE(unit.waitForLinksToEnd()) << row.name;
        const auto images = unit.events("image");
        EXPECT_EQ(images.size(), row.unitImage.isEmpty() ? 0u : 1u) << row.name;
        if (!images.empty()) {
            EXPECT_EQ(images[0].value("verdict").toString(), row.unitImage) << row.name;
        }
        const auto lines = unit.events("line");
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [](const QJsonObject& line) { return line.value("text").toString() == "LOADR"; }),
            row.entryLines)
            << row.name;
        QFile transcript(started[i].folder->path("session.txt"));
        ASSERT_TRUE(transcript.open(QIODevice::ReadOnly)) << row.name;
        EXPECT_EQ(transcript.readAll().count("EV serial port back after "), row.reconnects) << row.name;
        // The stream has each loss and each return, the return with the device and the wait.
        int lost = 0;
        int back = 0;
        for (const QJsonObject& event : readEvents(started[i].folder->path("events.jsonl"))) {
            const QString name = event.value("event").toString();
            lost += name == "link-lost" ? 1 : 0;
            if (name != "link-back")
                continue;
            ++back;
            EXPECT_EQ(lost, back) << row.name << ": a return follows its loss";
            EXPECT_TRUE(event.value("device").toString().startsWith("/dev/pts/")) << row.name;
            EXPECT_GT(event.value("after_s").toDouble(), 0.5) << row.name;
        }
        EXPECT_EQ(back, row.reconnects) << row.name;
        EXPECT_GE(lost, row.reconnects) << row.name;
    }
}

// True once `path` holds `text`, polling for at most `ms` (a bound against hangs).
bool waitForText(const QString& path, const QByteArray& text, int ms = kProcessPatienceMs) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// The wait for a unit that never comes back is an hour long here: only the signal can end
// it before the test's patience runs out.
TEST(RunReconnect, SigtermEndsTheWaitAtOnce) {
    LinksFolder links;
    RunFolder folder;
    folder.writeImage("fw.bin", 6000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    const QString link = links.byPath("pci-0000:00:14.0-usb-0:9:1.0-port0");
    UnitProcess unit({"--pty", "--link", link, "--reenumerate", "600000"});
    ASSERT_TRUE(unit.started());
    ZarvexRun run(folder.path(""), {"load.sld", "-q", "-p", link, "--reconnect", "3600", "--json",
                                    "result.json", "--transcript", "session.txt"});
    ASSERT_TRUE(waitForText(folder.path("session.txt"), "EV waiting up to 3600 s"))
        << run.stdErr().toStdString();
    ::kill(pid_t(run.pid()), SIGTERM);
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.exitCode(), 128 + SIGTERM) << run.stdErr().toStdString();
    EXPECT_EQ(readJson(folder.path("result.json")).value("result").toString(), "interrupted");
}

TEST(RunReconnect, AUsbPortMustNameExactlyOneDevice) {
    LinksFolder links;
    RunFolder folder;
    folder.writeImage("fw.bin", 1000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    ZarvexRun none(folder.path(""), {"load.sld", "-p", "usb:serial=ZARVEX-NO-SUCH", "--json", "none.json"});
    ZarvexRun malformed(folder.path(""), {"load.sld", "-p", "usb:colour=red", "--json", "malformed.json"});
    ASSERT_TRUE(none.waitForEnd() && malformed.waitForEnd());
    EXPECT_EQ(none.exitCode(), 3);
    EXPECT_TRUE(none.stdErr().contains("no serial port matches usb:serial=ZARVEX-NO-SUCH\n"))
        << none.stdErr().toStdString();
    EXPECT_TRUE(none.stdErr().contains("serial ports on this computer")) << none.stdErr().toStdString();
    EXPECT_EQ(readJson(folder.path("none.json")).value("result").toString(), "no-unit");
    EXPECT_EQ(malformed.exitCode(), 2);
    EXPECT_TRUE(malformed.stdErr().contains("usb:colour=red")) << malformed.stdErr().toStdString();
}

} // namespace
