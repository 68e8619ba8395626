// The error code of every failure a test unit can produce: the same code in the record, in
// the run-ended event that ends the --events file, and behind the exit status, and the same
// place in the script (error_at) in both. A script's own message, whatever its words, fails
// nothing. The rows run side by side; the row's own options stand before --json and
// --events, which are written whatever comes before them.

#include "run_rig.h"

#include <QFile>
#include <QJsonArray>
#include <QSerialPort>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <signal.h>
#include <sys/types.h>

using namespace zarvex::test;

namespace {

// What the test does once the unit has logged the load header.
enum class Action { None, Interrupt, ShrinkImage };

// One failure case with its expected outcome. loadErrorCode "-" requires an empty loads array, and
// an empty string requires the first load's error_code to be null. errorLine 0 requires error_at
// to be null; otherwise error_at must name load.sld at that line.
struct Row {
    const char* name;
    QStringList unitArgs; // zarvex-unit on a pseudo-terminal; empty: none
    QString script;       // empty: no script file; fw.bin is an image of 40000 bytes
    QStringList extraArgs;
    Action action;
    int exitCode;
    QString result;
    QString errorCode;     // empty: null
    QString loadErrorCode; // of the first load: "-" for no load, empty for null
    int errorLine;         // error_at's line; 0: error_at is null
};

// An empty code maps to JSON null, which is how an absent code must appear. QJsonValue equality
// tells null from the string "", so a record holding "" would not match.
QJsonValue codeOrNull(const QString& code) {
    return code.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(code);
}

// Builds the 301-line and 81920-line scripts below.
QString repeated(const QString& line, int times) {
    QString text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

// Keeps each row's folder, unit and run alive until every row has been checked. The unique_ptr
// members let the vector move them without copying any process.
struct Started {
    std::unique_ptr<RunFolder> folder;
    std::unique_ptr<UnitProcess> unit;
    std::unique_ptr<ZarvexRun> run;
};

TEST(RunErrorCodes, EachFailureHasItsCodeInTheRecordTheEventsAndTheExitStatus) {
    const QString load = loadScript("fw.bin");
    // Loader mode at 19200 baud. The two rows that act mid-image use this unit so the image is
    // still being sent when the test acts.
    const QStringList slowUnit = {"--pty", "--loader-mode", "--baud", "19200"};
    // This unit's pseudo-terminal is held open by `holder` for the whole test. The "busy port" row
    // points its run at the same device and expects port-busy with status 3.
    UnitProcess busyUnit({"--pty", "--loader-mode"});
    ASSERT_TRUE(busyUnit.started());
    QSerialPort holder(QString::fromStdString(busyUnit.where()));
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite)) << "the test holds the port that the run finds busy";

    // loadScript: _TC on line 2, _QC on 3, _LF on 5, _LD on 8.
    const QString chain = "_LF fw.bin\n_LA 8000\n_LV 1.0\n";
    const std::vector<Row> rows = {
        {"a good load after an alarming _DM",
         {},
         "_DM \"Error codes are printed on the label\"\n" + load,
         {"-p", "sim"},
         Action::None,
         0,
         "ok",
         "",
         "",
         0},
        {"silent unit", {}, load, {"-p", "sim:silent"}, Action::None, 3, "no-unit", "no-unit", "-", 0},
        {"busy port",
         {},
         load,
         {"-p", QString::fromStdString(busyUnit.where())},
         Action::None,
         3,
         "no-unit",
         "port-busy",
         "-",
         0},
        {"only the normal prompt",
         {},
         load,
         {"-p", "sim:only-prompt=#"},
         Action::None,
         1,
         "failed",
         "not-in-loader-mode",
         "-",
         2},
        {"no _TC, the unit in normal mode: the load fails before its header",
         {},
         chain + "_LD\n",
         {"-p", "sim"},
         Action::None,
         1,
         "failed",
         "not-in-loader-mode",
         "not-in-loader-mode",
         4},
        {"_QC without an answer",
         {},
         "_QC \"VER\"\n",
         {"-p", "sim:silent", "--no-probe"},
         Action::None,
         1,
         "failed",
         "no-response",
         "-",
         1},
        {"missing image: refused by the check",
         {},
         loadScript("missing.bin"),
         {"-p", "sim"},
         Action::None,
         1,
         "failed",
         "check-failed",
         "-",
         5},
        {"a warning refused with --strict",
         {},
         "_QX \"VER\"\n" + load,
         {"-p", "sim", "--strict"},
         Action::None,
         1,
         "failed",
         "check-failed",
         "-",
         1},
        {"a typo in the query, --expect-loads 1",
         {},
         "_TC \"^M\"\n_QX \"VER\"\n" + chain + "_AL \"3\" _LD\n",
         {"-p", "sim", "--expect-loads", "1"},
         Action::None,
         1,
         "failed",
         "unexpected-load-count",
         "-",
         0},
        {"a version the compares cannot read, --expect-loads 1",
         {},
         "_TC \"^M\"\n_QC \"VER\"\n" + chain + "_AL \"3\" _LD\n",
         {"-p", "sim:version=FW-2.06", "--expect-loads", "1"},
         Action::None,
         1,
         "failed",
         "unexpected-load-count",
         "-",
         0},
        {"the load that was expected",
         {},
         load,
         {"-p", "sim", "--expect-loads", "1"},
         Action::None,
         0,
         "ok",
         "",
         "",
         0},
        {"image shrinks after the header",
         slowUnit,
         load,
         {"-p", "PTY"},
         Action::ShrinkImage,
         1,
         "failed",
         "image-changed",
         "image-changed",
         8},
        {"link closed mid-image",
         {},
         load,
         {"-p", "sim:loader-mode,close-after=3000"},
         Action::None,
         4,
         "link-lost",
         "link-lost",
         "link-lost",
         8},
        {"unit stops taking bytes mid-image",
         {},
         load,
         {"-p", "sim:loader-mode,stall-after=3000"},
         Action::None,
         1,
         "failed",
         "serial-stalled",
         "serial-stalled",
         8},
        {"script of 301 command lines: refused by the check",
         {},
         repeated("_SC \"x\"\n", 301),
         {"-p", "sim"},
         Action::None,
         1,
         "failed",
         "check-failed",
         "-",
         301},
        {"a script of 5 MB: refused by the check where reading stopped",
         {},
         repeated("; a comment line of sixty-four characters, repeated to 5 MB....\n", 81920),
         {"-p", "sim"},
         Action::None,
         1,
         "failed",
         "check-failed",
         "-",
         16385},
        {"command line of 210 characters: refused by the check",
         {},
         "_SC \"" + QString(204, 'x') + "\"\n",
         {"-p", "sim"},
         Action::None,
         1,
         "failed",
         "check-failed",
         "-",
         1},
        {"SIGINT after the header cancels the upload",
         slowUnit,
         load,
         {"-p", "PTY"},
         Action::Interrupt,
         130,
         "interrupted",
         "interrupted",
         "upload-cancelled",
         0},
        {"bad option", {}, load, {"--colour"}, Action::None, 2, "usage", "usage", "-", 0},
        {"a baud rate that is no number",
         {},
         load,
         {"--baud", "fast"},
         Action::None,
         2,
         "usage",
         "usage",
         "-",
         0},
        {"unreadable script", {}, "", {"-p", "sim"}, Action::None, 2, "usage", "unreadable-script", "-", 0},
        {"settings file that is a device",
         {},
         load,
         {"-p", "sim", "--settings", "/dev/zero"},
         Action::None,
         2,
         "usage",
         "unreadable-script",
         "-",
         0},
    };
    // Every row is started before any is awaited, so the runs overlap. Each row gets its own
    // folder with a 40000-byte fw.bin.
    std::vector<Started> started;
    for (const Row& row : rows) {
        Started s;
        s.folder = std::make_unique<RunFolder>();
        s.folder->writeImage("fw.bin", 40000);
        // The row with an empty script never writes load.sld, which gives unreadable-script.
        if (!row.script.isEmpty())
            s.folder->write("load.sld", row.script.toUtf8());
        if (!row.unitArgs.isEmpty()) {
            s.unit = std::make_unique<UnitProcess>(row.unitArgs);
            EXPECT_TRUE(s.unit->started()) << row.name;
        }
        QStringList args;
        for (const QString& arg : row.extraArgs)
            args << (arg == "PTY" && s.unit ? QString::fromStdString(s.unit->where()) : arg);
        args << QStringList{"load.sld", "-q",          "--progress", "none",
                            "--json",   "result.json", "--events",   "events.jsonl"};
        s.run = std::make_unique<ZarvexRun>(s.folder->path(""), args);
        started.push_back(std::move(s));
    }
    // The header is followed by 2.6 s of pauses: what the test does there meets the first block.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Only the two rows built on slowUnit take an action, so `unit` is non-null for every row
        // that gets past this point.
        if (rows[i].action == Action::None)
            continue;
        ASSERT_TRUE(started[i].unit->waitForEvents("header", 1)) << rows[i].name;
        if (rows[i].action == Action::Interrupt)
            ::kill(pid_t(started[i].run->pid()), SIGINT);
        else
            ASSERT_TRUE(QFile::resize(started[i].folder->path("fw.bin"), 1000));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        ZarvexRun& run = *started[i].run;
        // Runs are awaited in row order. Later rows may have finished long before.
        ASSERT_TRUE(run.waitForEnd()) << row.name;
        EXPECT_EQ(run.exitCode(), row.exitCode) << row.name << "\n" << run.stdErr().toStdString();

        const QJsonObject record = readJson(started[i].folder->path("result.json"));
        EXPECT_EQ(record.value("result").toString(), row.result) << row.name;
        // toInt(-1) makes a missing exit_code read as -1, so it never matches an expected status.
        EXPECT_EQ(record.value("exit_code").toInt(-1), row.exitCode) << row.name;
        EXPECT_EQ(record.value("error_code"), codeOrNull(row.errorCode)) << row.name;
        // The error text must be null exactly when error_code is null.
        EXPECT_EQ(record.value("error").isNull(), row.errorCode.isEmpty()) << row.name;

        const std::vector<QJsonObject> events = readEvents(started[i].folder->path("events.jsonl"));
        // The events file needs at least the run-started and run-ended events, which are checked
        // next.
        ASSERT_GE(events.size(), 2u) << row.name;
        EXPECT_EQ(events.front().value("event").toString(), "run-started") << row.name;
        const QJsonObject& last = events.back();
        EXPECT_EQ(last.value("event").toString(), "run-ended") << row.name;
        EXPECT_EQ(last.value("result"), record.value("result")) << row.name;
        EXPECT_EQ(last.value("exit_code"), record.value("exit_code")) << row.name;
        EXPECT_EQ(last.value("error_code"), record.value("error_code")) << row.name;
        // error_at must be identical in the record and the last event, null included.
        EXPECT_EQ(last.value("error_at"), record.value("error_at")) << row.name;
        const QJsonValue at = record.value("error_at");
        if (row.errorLine == 0) {
            EXPECT_TRUE(at.isNull()) << row.name;
        } else {
            EXPECT_EQ(at.toObject().value("file").toString(), "load.sld") << row.name;
            EXPECT_EQ(at.toObject().value("line").toInt(), row.errorLine) << row.name;
            EXPECT_TRUE(at.toObject().value("command").isString()) << row.name;
        }

        const QJsonArray loads = record.value("loads").toArray();
        // Rows marked "-" expect no loads. continue skips the load-ended check, since there is no
        // load to match.
        if (row.loadErrorCode == "-") {
            EXPECT_TRUE(loads.isEmpty()) << row.name;
            continue;
        }
        ASSERT_FALSE(loads.isEmpty()) << row.name;
        EXPECT_EQ(loads.at(0).toObject().value("error_code"), codeOrNull(row.loadErrorCode)) << row.name;
        // The first load-ended event is matched against the first entry of loads, by both code and
        // result.
        const auto ended = std::find_if(events.begin(), events.end(), [](const QJsonObject& e) {
            return e.value("event").toString() == "load-ended";
        });
        ASSERT_NE(ended, events.end()) << row.name;
        EXPECT_EQ(ended->value("error_code"), codeOrNull(row.loadErrorCode)) << row.name;
        EXPECT_EQ(ended->value("result"), loads.at(0).toObject().value("result")) << row.name;
    }
    // The script's own message is shown as information and changes nothing.
    const QJsonArray messages = readJson(started[0].folder->path("result.json")).value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).toObject().value("level").toString(), "info");
    EXPECT_EQ(messages.at(0).toObject().value("text").toString(),
              "load.sld:1: Error codes are printed on the label");
}

} // namespace
