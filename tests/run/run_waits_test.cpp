// `zarvex run --waits prompt` against zarvex-unit on a pseudo-terminal: after an image the
// run goes on at the loader prompt that came after the image's last byte, sends one CR
// only when the prompt has not come within the pause in force, never takes a prompt the
// unit showed during the image, and gives up on a unit that never shows its loader
// prompt. What the unit received, and in which order against its own answer, is read
// from its log. The fixed waits beside them send their CR whatever the unit said. Over
// TCP, the load's seconds are the unit's own time for the image.

#include "run_rig.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zarvex::test;

namespace {

// _LP 1: the CR of the prompt mode goes out one second after the image.
const char* const kScript = "_TC \"^M\"\n_LP 1\n_LF fw.bin\n_LA 8000\n_LV 1.0\n_LD\n_SC \"GO\"\n";
constexpr int kImageBytes = 20000;

struct Row {
    const char* name;
    QStringList unitArgs;
    QStringList runArgs;
    int exitCode;
    QString errorCode; // empty: none
    // What the unit logged from its image on: image, stray-prompt, answer (with --flash:
    // the image's answer goes out), and each line it received as line:TEXT.
    QStringList afterImage;
};

struct Started {
    std::unique_ptr<RunFolder> folder;
    std::unique_ptr<UnitProcess> unit;
    std::unique_ptr<ZarvexRun> run;
};

// The unit's log as words, from its first image (or its first line) on.
QStringList unitStory(const UnitProcess& unit) {
    QStringList story;
    bool started = false;
    for (const QJsonObject& e : unit.events()) {
        const QString kind = e.value("event").toString();
        started = started || kind == "image" || kind == "stray-prompt";
        if (!started)
            continue;
        if (kind == "line")
            story << "line:" + e.value("text").toString();
        else if (kind == "image" || kind == "stray-prompt" || kind == "answer")
            story << kind;
    }
    return story;
}

// The lines the unit received, in order.
QStringList unitLines(const UnitProcess& unit) {
    QStringList lines;
    for (const QJsonObject& e : unit.events("line"))
        lines << e.value("text").toString();
    return lines;
}

} // namespace

TEST(RunWaits, PromptModeGoesOnAtTheUnitsPromptAfterTheImage) {
    const QStringList prompt{"--waits", "prompt"};
    const std::vector<Row> rows = {
        // No CR is sent: the prompt that came with OK is the one taken.
        {"answers at once", {}, prompt, 0, "", {"image", "line:GO"}},
        // The pause in force (1 s) passes first: one CR, then on at the prompt.
        {"flashes longer than the pause",
         {"--flash", "2500"},
         prompt,
         0,
         "",
         {"image", "line:", "answer", "line:GO"}},
        // The stray prompt in the middle of the image is not the unit's answer to it.
        {"stray prompt during the image",
         {"--stray-prompt", "8000", "--flash", "600"},
         prompt,
         0,
         "",
         {"stray-prompt", "image", "answer", "line:GO"}},
        // The classic waits send their CR whatever the unit has said.
        {"fixed waits, answers at once", {}, {"--waits", "fixed"}, 0, "", {"image", "line:", "line:GO"}},
    };
    std::vector<Started> started;
    for (const Row& row : rows) {
        Started s;
        s.folder = std::make_unique<RunFolder>();
        s.folder->writeImage("fw.bin", kImageBytes);
        s.folder->write("load.sld", kScript);
        s.unit = std::make_unique<UnitProcess>(QStringList{"--baud", "115200"} + row.unitArgs);
        EXPECT_TRUE(s.unit->started()) << row.name;
        s.run = std::make_unique<ZarvexRun>(
            s.folder->path(""),
            QStringList{"load.sld", "-p", QString::fromStdString(s.unit->where()), "-b", "115200", "-q",
                        "--progress", "none", "--json", "result.json", "--events", "events.jsonl"} +
                row.runArgs);
        started.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        ZarvexRun& run = *started[i].run;
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_EQ(run.exitCode(), row.exitCode) << run.stdErr().toStdString();
        UnitProcess& unit = *started[i].unit;
        ASSERT_TRUE(unit.waitForLinksToEnd());
        EXPECT_EQ(unitStory(unit), row.afterImage) << unit.events().size() << " events in the log";
        const std::vector<QJsonObject> images = unit.events("image");
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].value("verdict").toString(), "ok");
        EXPECT_EQ(images[0].value("size").toInt(), kImageBytes);

        const QJsonObject record = readJson(started[i].folder->path("result.json"));
        EXPECT_EQ(record.value("waits").toString(), row.runArgs.value(1));
        EXPECT_EQ(record.value("error_code").toString(), row.errorCode);
        const std::vector<QJsonObject> events = readEvents(started[i].folder->path("events.jsonl"));
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().value("event").toString(), "run-started");
        EXPECT_EQ(events.front().value("waits").toString(), row.runArgs.value(1));
    }
}

// A unit that shows only its normal prompt: the probe's normal prompt sends the entry
// command at once, and after it only CR probes go out until the run gives up; no load
// header and nothing after it reaches the unit. A unit that says nothing at all fails the
// same way, with the other message's code unchanged.
TEST(RunWaits, PromptModeGivesUpOnAUnitThatNeverShowsItsLoaderPrompt) {
    struct Case {
        const char* name;
        QStringList unitArgs;
    };
    const std::vector<Case> cases = {{"normal prompt only", {"--only-prompt", "#"}},
                                     {"never answers", {"--silent"}}};
    std::vector<Started> started;
    for (const Case& c : cases) {
        Started s;
        s.folder = std::make_unique<RunFolder>();
        s.folder->writeImage("fw.bin", kImageBytes);
        s.folder->write("load.sld", kScript);
        s.unit = std::make_unique<UnitProcess>(c.unitArgs);
        s.run = std::make_unique<ZarvexRun>(
            s.folder->path(""),
            QStringList{"load.sld", "-p", QString::fromStdString(s.unit->where()), "--no-probe", "-q",
                        "--progress", "none", "--json", "result.json", "--waits", "prompt"});
        started.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ZarvexRun& run = *started[i].run;
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_EQ(run.exitCode(), 1) << run.stdErr().toStdString();
        const QJsonObject record = readJson(started[i].folder->path("result.json"));
        EXPECT_EQ(record.value("error_code").toString(), "not-in-loader-mode");
        EXPECT_TRUE(record.value("loads").toArray().isEmpty());
        UnitProcess& unit = *started[i].unit;
        ASSERT_TRUE(unit.waitForLinksToEnd());
        const QStringList lines = unitLines(unit);
        // The probe, the entry command, then the CR probes of the 10 s after it.
        ASSERT_GE(lines.size(), 3) << lines.join('|').toStdString();
        EXPECT_EQ(lines[0], "");
        EXPECT_EQ(lines[1], "LOADR");
        for (int l = 2; l < lines.size(); ++l)
            EXPECT_EQ(lines[l], "") << "line " << l;
        EXPECT_LE(lines.size(), 2 + 4) << lines.join('|').toStdString();
    }
}

// The unit reads at its --rate over TCP: the load's seconds (first block to the last byte
// having left the machine) are the unit's own time for the image, not the time the kernel
// took to accept the bytes. The bound is loose: the unit's own receive buffer is the only
// systematic difference, and a loaded machine stretches both sides alike.
TEST(RunWaits, TcpLoadTakesTheUnitsTime) {
    constexpr int kBytes = 1024 * 1024;
    for (const QString waits : {"fixed", "prompt"}) {
        SCOPED_TRACE(waits.toStdString());
        RunFolder folder;
        folder.writeImage("fw.bin", kBytes);
        folder.write("load.sld", "_LP 1\n_LF fw.bin\n_LA 8000\n_LV 1.0\n_LD\n");
        UnitProcess unit({"--tcp", "0", "--loader-mode", "--rate", "400000"});
        ASSERT_GT(unit.port(), 0) << unit.firstLine();
        ZarvexRun run(folder.path(""),
                      {"load.sld", "-p", "tcp://127.0.0.1:" + QString::number(unit.port()), "-q",
                       "--progress", "none", "--json", "result.json", "--waits", waits});
        ASSERT_TRUE(run.waitForEnd());
        ASSERT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();
        ASSERT_TRUE(unit.waitForEvents("image", 1));
        const double unitSeconds = unit.events("image")[0].value("seconds").toDouble();
        const QJsonArray loads = readJson(folder.path("result.json")).value("loads").toArray();
        ASSERT_EQ(loads.size(), 1);
        const double seconds = loads[0].toObject().value("seconds").toDouble();
        EXPECT_EQ(loads[0].toObject().value("bytes_sent").toInt(), kBytes);
        ASSERT_GT(unitSeconds, 0);
        EXPECT_NEAR(seconds / unitSeconds, 1.0, 0.10)
            << seconds << " s against the unit's " << unitSeconds << " s";
    }
}
