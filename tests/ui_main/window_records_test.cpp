// The window's runs recorded as `zarvex run` records its own: result.json and transcript.txt
// in a folder of their own with the exit status the command would have ended with, the
// check before a picked script with its findings dialog, and the Runs window over a folder
// of records, broken ones included.

#include "app/record/recorded_runs.h"
#include "app/record/results_database.h"
#include "app/record/run_record.h"
#include "app/record/runs_folder.h"
#include "app/record/window_run_recorder.h"
#include "ui/findings_dialog.h"
#include "ui/runs_window.h"
#include "window_rig.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Deterministic image bytes: each is (i·31 + i/251 + 7) mod 256, so i = 0 gives 7, i = 1 gives 38
// and i = 251 gives 7789 mod 256 = 109; the i/251 term shifts the pattern so it does not repeat
// every 256 bytes.
std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 251 + 7) & 0xFF);
    return bytes;
}

// Gives an empty string when the file cannot be opened, so a missing record reads as an empty
// object below and the field checks fail one by one.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Text that is not a JSON object yields an empty QJsonObject, whose values all read as undefined.
QJsonObject readJson(const QString& path) {
    return QJsonDocument::fromJson(readText(path).toUtf8()).object();
}

// The window with a recorder over a private runs folder, a unit in loader mode on COM1, and
// the check before a picked script wired as the windowed run wires it.
struct RecordRig : WindowRig {
    // The unit model built from the given configuration answers in place of a unit on the port.
    unit::UnitModel unitModel;
    QTemporaryDir runsRoot;
    // The recorder writes its folders under runsRoot; the two other settings are left empty.
    WindowRunRecorder recorder{ctx, {runsRoot.path().toStdString(), {}, {}}};
    // Taken with std::exchange in the port handler, so each setting runs at most once.
    std::function<void()> duringUpload; // once, when the first image block reaches the unit

    explicit RecordRig(unit::UnitConfig config = loaderUnit()) : unitModel(WindowRig::unitModel(config)) {
        window.show();
        // Every write the window makes to COM1 passes through here to the unit model, whose reply
        // is returned; while the uploader is in progress, the first such write fires duringUpload.
        openSerial(1, [this](std::string_view bytes) {
            if (uploader.inProgress())
                if (auto once = std::exchange(duringUpload, nullptr))
                    once();
            return unitModel.receive(bytes);
        });
        // The check before a picked script opens its findings dialog over this window, passing on
        // the flag that says whether it asks.
        selection.reviewFindings = [this](const std::vector<Finding>& findings, bool asks) {
            return reviewFindings(&window, findings, asks);
        };
    }
    static unit::UnitConfig loaderUnit() {
        unit::UnitConfig config;
        config.startInLoaderMode = true;
        return config;
    }
    // The script is queued as the file the pick hands back, then the Script button is clicked; the
    // tests read the run's folder right after the click.
    void pick(const std::string& script) {
        op.files.push_back(script);
        QTest::mouseClick(control<QPushButton>("scriptButton"), Qt::LeftButton);
    }
    QStringList runFolders() const {
        // Directories only, sorted by name, without the dot entries.
        return QDir(runsRoot.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    QString only(const char* file) const {
        const QStringList folders = runFolders();
        // Empty unless there is exactly one run folder, so a second record makes the reads through
        // it come back empty.
        return folders.size() == 1 ? runsRoot.filePath(folders[0] + "/" + file) : QString();
    }
};

// Answers the findings dialog when it asks: notes what it lists, then clicks `button`.
struct DialogAnswer {
    // Each listed row, its cells joined by " | ".
    QStringList rows;
    bool asked = false;
    QTimer poll;

    // The dialog is modal and runs its own event loop, so a 5 ms timer polls for it; once it is
    // the active modal widget its rows are read, the timer stopped so it answers once, and the
    // named button clicked.
    explicit DialogAnswer(const char* button) {
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this, button] {
            auto* dialog = qobject_cast<FindingsDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            asked = true;
            for (int i = 0; i < dialog->list().topLevelItemCount(); ++i) {
                const QTreeWidgetItem* row = dialog->list().topLevelItem(i);
                QStringList cells;
                for (int c = 0; c < row->columnCount(); ++c)
                    cells << row->text(c);
                rows << cells.join(" | ");
            }
            poll.stop();
            dialog->findChild<QPushButton*>(button)->click();
        });
        poll.start();
    }
};

// One load of app.bin; the tests write that file beside the script.
const char* const kLoad = "_LF app.bin\n_LA 8000\n_LV 1.0\n_LD\n";

} // namespace

TEST(WindowRecords, EachRunLeavesARecordAndTranscriptWithTheRunCommandsExitStatus) {
    struct Case {
        const char* name;
        std::string script;
        bool silentUnit;
        bool portClosed;
        const char* result;
        int exitCode;
    };
    // Exit codes follow the results: 0 for ok, 1 for failed, 3 for no-unit.
    const std::vector<Case> cases = {
        {"ok", kLoad, false, false, "ok", 0},
        {"unit does not answer", "_TC \"^M\"\n_LF app.bin\n_LA 8000\n_LV 1.0\n_LD\n", true, false, "failed",
         1},
        {"no port open", "_TC \"^M\"\n", false, true, "no-unit", 3},
    };
    for (const Case& c : cases) {
        unit::UnitConfig config = RecordRig::loaderUnit();
        config.silent = c.silentUnit;
        RecordRig rig(config);
        if (c.portClosed)
            rig.port.close();
        // The 4500 bytes written as app.bin are compared below with what the unit model received.
        const std::string image = patternBytes(4500);
        rig.writeFile("app.bin", image);
        const std::string script = rig.writeFile("app.sld", c.script);

        rig.pick(script);

        const QStringList folders = rig.runFolders();
        ASSERT_EQ(folders.size(), 1) << c.name;
        // Folder names are the UTC start stamp, eight digits, T, six digits and Z, then a dash and
        // the script's file name.
        EXPECT_TRUE(QRegularExpression(R"(^\d{8}T\d{6}Z-app\.sld$)").match(folders[0]).hasMatch())
            << c.name << ": " << folders[0].toStdString();
        const QJsonObject record = readJson(rig.only("result.json"));
        EXPECT_EQ(record.value("schema").toString(), "zarvex.result/1") << c.name;
        EXPECT_EQ(record.value("result").toString(), c.result) << c.name;
        EXPECT_EQ(record.value("exit_code").toInt(), c.exitCode) << c.name;
        EXPECT_EQ(record.value("script").toObject().value("path").toString().toStdString(), script) << c.name;
        // The record names its transcript by the same full path the rig finds.
        EXPECT_EQ(record.value("transcript").toString(), rig.only("transcript.txt")) << c.name;
        const QString transcript = readText(rig.only("transcript.txt"));
        EXPECT_TRUE(transcript.contains(" EV run " + QString::fromStdString(script))) << c.name;
        EXPECT_TRUE(transcript.contains(QString(" EV run ended %1, exit %2").arg(c.result).arg(c.exitCode)))
            << c.name << "\n"
            << transcript.toStdString();
        if (c.exitCode == 0) {
            EXPECT_TRUE(record.value("error_code").isNull());
            const QJsonObject link = record.value("link").toObject();
            EXPECT_EQ(link.value("kind").toString(), "serial");
            EXPECT_EQ(link.value("port").toString(), "COM1");
            EXPECT_EQ(link.value("device").toString(), "/dev/fake1");
            const QJsonArray loads = record.value("loads").toArray();
            ASSERT_EQ(loads.size(), 1);
            EXPECT_EQ(loads[0].toObject().value("result").toString(), "ok");
            EXPECT_EQ(loads[0].toObject().value("bytes_sent").toInt(), 4500);
            // The transcript logs the load with its address and size as sent.
            EXPECT_TRUE(transcript.contains(" TX LF 8000 4500 ")) << transcript.toStdString();
            ASSERT_EQ(rig.unitModel.images().size(), 1u);
            EXPECT_TRUE(rig.unitModel.images()[0].bytes == image);
        } else {
            EXPECT_FALSE(record.value("error_code").toString().isEmpty()) << c.name;
            EXPECT_EQ(record.value("error_at").toObject().value("line").toInt(), 1) << c.name;
            EXPECT_TRUE(rig.unitModel.images().empty()) << c.name;
        }
    }
}

// Closing the window in the middle of an upload ends the process at once; what the
// recorder writes then says interrupted, and the load under way cancelled with what it sent.
TEST(WindowRecords, RunCutOffDuringAnUploadIsRecordedAsInterrupted) {
    RecordRig rig;
    rig.writeFile("app.bin", patternBytes(20000));
    QJsonObject whileRunning;
    // Runs inside the port handler while the upload is under way, so the record read here is the
    // one in progress; interrupt then ends the run with the window-closed reason.
    rig.duringUpload = [&rig, &whileRunning] {
        EXPECT_TRUE(rig.recorder.running());
        whileRunning = readJson(rig.only("result.json"));
        rig.recorder.interrupt(WindowRunRecorder::kWindowClosed);
    };
    rig.pick(rig.writeFile("app.sld", kLoad));

    ASSERT_EQ(rig.runFolders().size(), 1) << "the run's own end makes no second record";
    // From its start the run has its record, `running`, naming this process.
    EXPECT_EQ(whileRunning.value("result").toString(), "running");
    EXPECT_TRUE(whileRunning.value("exit_code").isNull());
    const QJsonObject process = whileRunning.value("process").toObject();
    EXPECT_EQ(process.value("pid").toInteger(), QCoreApplication::applicationPid());
    EXPECT_EQ(process.value("host").toString().toStdString(), thisProcess().host);
    const QJsonObject record = readJson(rig.only("result.json"));
    EXPECT_EQ(record.value("run_id"), whileRunning.value("run_id"));
    EXPECT_EQ(record.value("process"), whileRunning.value("process"));
    EXPECT_EQ(record.value("result").toString(), "interrupted");
    // 130 is the exit status of an interrupted run, together with error_code interrupted.
    EXPECT_EQ(record.value("exit_code").toInt(), 130);
    EXPECT_EQ(record.value("error_code").toString(), "interrupted");
    EXPECT_EQ(record.value("error").toString(), WindowRunRecorder::kWindowClosed);
    const QJsonArray loads = record.value("loads").toArray();
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads[0].toObject().value("result").toString(), "cancelled");
    // Cut off in the middle, so fewer than the 20000 bytes went out.
    EXPECT_LT(loads[0].toObject().value("bytes_sent").toInt(), 20000);
    EXPECT_TRUE(readText(rig.only("transcript.txt")).contains(" EV run ended interrupted, exit 130"));

    // The next run is recorded again, in a folder of its own.
    rig.pick(rig.writeFile("app.sld", kLoad));
    // The interrupted run's folder stays and the new run adds a second.
    EXPECT_EQ(rig.runFolders().size(), 2);
}

// Communication > Send File is a run of its own: a folder with its record, the file sent in
// the script's place and its one raw load, and the exit status `zarvex run` would give.
TEST(WindowRecords, EachSendFileLeavesARecord) {
    struct Case {
        const char* name;
        bool fileThere;
        bool portClosed;
        const char* result;
        int exitCode;
        const char* errorCode; // empty: none
    };
    const std::vector<Case> cases = {
        {"sent", true, false, "ok", 0, ""},
        {"a file that cannot be read", false, false, "failed", 1, "image-unreadable"},
        {"no port open", true, true, "no-unit", 3, "no-unit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordRig rig;
        if (c.portClosed)
            rig.port.close();
        // For the missing case an empty app.bin is written only to get a path in the rig's folder,
        // and ".missing" is added so the path names no file.
        const std::string file = c.fileThere ? rig.writeFile("app.bin", patternBytes(3000))
                                             : rig.writeFile("app.bin", "") + ".missing";
        rig.op.files.push_back(file);
        rig.window.findChild<QAction*>("sendFileAction")->trigger();

        ASSERT_EQ(rig.runFolders().size(), 1);
        EXPECT_TRUE(rig.runFolders()[0].endsWith(QFileInfo(QString::fromStdString(file)).fileName()));
        const QJsonObject record = readJson(rig.only("result.json"));
        EXPECT_EQ(record.value("result").toString(), c.result);
        // Default -1, so an absent exit_code cannot pass as 0.
        EXPECT_EQ(record.value("exit_code").toInt(-1), c.exitCode);
        EXPECT_EQ(record.value("error_code").toString(), c.errorCode);
        EXPECT_EQ(record.value("script").toObject().value("path").toString().toStdString(), file);
        EXPECT_TRUE(record.value("error_at").isNull()) << "a file send has no script line";
        // Script errors are prefixed by file and line, as the findings rows show; a file send's
        // error must not start with the file path and a colon.
        EXPECT_FALSE(record.value("error").toString().startsWith(QString::fromStdString(file) + ":"))
            << record.value("error").toString().toStdString();
        const QString transcript = readText(rig.only("transcript.txt"));
        EXPECT_TRUE(transcript.contains(" EV file send started")) << transcript.toStdString();
        EXPECT_TRUE(transcript.contains(QString(" EV run ended %1, exit %2").arg(c.result).arg(c.exitCode)))
            << transcript.toStdString();
        if (c.exitCode == 0) {
            const QJsonArray loads = record.value("loads").toArray();
            ASSERT_EQ(loads.size(), 1);
            // The one load is marked raw and carries all 3000 bytes.
            EXPECT_TRUE(loads[0].toObject().value("raw").toBool());
            EXPECT_EQ(loads[0].toObject().value("bytes_sent").toInt(), 3000);
            EXPECT_EQ(loads[0].toObject().value("result").toString(), "ok");
        }
    }
}

TEST(WindowRecords, RunsOfTheSameSecondGetFoldersOfTheirOwn) {
    QTemporaryDir root;
    const QDateTime second = QDateTime::fromString("2026-12-13T15:17:58Z", Qt::ISODate);
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        std::string error;
        // Three folders for the same second and script: the first gets the bare name, the next two
        // -2 and -3.
        made.push_back(makeRunFolder(root.path().toStdString(), second, "/some/where/load.sld", error));
        ASSERT_FALSE(made.back().empty()) << error;
    }
    const std::string base = root.path().toStdString() + "/20261213T151758Z-load.sld";
    // The directory part of the script path is dropped; only load.sld enters the name.
    EXPECT_EQ(made, (std::vector<std::string>{base, base + "-2", base + "-3"}));
}

TEST(CheckBeforeRun, ErrorsAskAndTheOperatorDecides) {
    const std::string script = "_LF missing.bin\n_LA 8000\n_LV 1.0\n_LD\n";
    // Each button gets a fresh rig; the script names an image that is never written, so the check
    // reports an error and the dialog asks.
    for (const char* button : {"cancelButton", "runAnywayButton"}) {
        const bool runs = std::string(button) == "runAnywayButton";
        RecordRig rig;
        DialogAnswer answer(button);
        rig.pick(rig.writeFile("bad.sld", script));

        ASSERT_TRUE(answer.asked) << button;
        ASSERT_EQ(answer.rows.size(), 1) << button;
        // Cells in order: the location as file:line:, then severity, code and message, and last
        // the script line itself.
        EXPECT_TRUE(answer.rows[0].startsWith("bad.sld:1:")) << answer.rows[0].toStdString();
        EXPECT_TRUE(
            answer.rows[0].contains("| error | image-missing | the image 'missing.bin' does not exist"))
            << answer.rows[0].toStdString();
        EXPECT_TRUE(answer.rows[0].endsWith("| _LF missing.bin")) << answer.rows[0].toStdString();
        if (!runs) {
            // Cancel leaves nothing written to the port, no run folder and the selection idle.
            EXPECT_TRUE(rig.port.written.empty()) << "Cancel: nothing goes to the unit";
            EXPECT_TRUE(rig.runFolders().isEmpty()) << "and no run is recorded";
            EXPECT_FALSE(rig.selection.running());
            continue;
        }
        // Run anyway runs the script, which fails because the image cannot be read, and is
        // recorded like any failed run.
        const QJsonObject record = readJson(rig.only("result.json"));
        EXPECT_EQ(record.value("result").toString(), "failed");
        EXPECT_EQ(record.value("exit_code").toInt(), 1);
        EXPECT_EQ(record.value("error_code").toString(), "image-unreadable");
    }
}

TEST(CheckBeforeRun, WarningsShowBesideAndTheRunStartsAtOnce) {
    RecordRig rig;
    // The answer would cancel, but warnings never raise a modal question, so asked must stay
    // false.
    DialogAnswer answer("cancelButton"); // never asked
    const std::string image = patternBytes(3000);
    rig.writeFile("app.bin", image);
    rig.pick(rig.writeFile("warn.sld", std::string("_CE \"9\" _DM \"same\"\n") + kLoad));

    EXPECT_FALSE(answer.asked);
    ASSERT_EQ(rig.unitModel.images().size(), 1u);
    EXPECT_TRUE(rig.unitModel.images()[0].bytes == image);
    // The warnings dialog is shown beside the window, not modal, and found by its object name.
    auto* shown = rig.window.findChild<FindingsDialog*>("findingsDialog");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(shown->isModal());
    ASSERT_EQ(shown->list().topLevelItemCount(), 1);
    EXPECT_EQ(shown->list().topLevelItem(0)->text(1), "warning");
    EXPECT_EQ(shown->list().topLevelItem(0)->text(2), "compare-without-query");
    // The warning leaves the run's result ok.
    EXPECT_EQ(readJson(rig.only("result.json")).value("result").toString(), "ok");
    shown->close();
}

namespace {

// ZARVEX_RESULTS: the run goes into that database as well; one that names nothing usable
// leaves a run that went well not-recorded, never ok.
TEST(WindowRecords, RunsGoIntoTheResultsDatabaseOrSayTheyAreInNone) {
    // Two passes: a target that readResultsTarget accepts, and a settings problem with no target
    // at all.
    for (const bool usable : {true, false}) {
        QTemporaryDir dbDir;
        const std::string dbPath = dbDir.filePath("results.sqlite").toStdString();
        WindowRunRecorder::Settings settings;
        if (usable) {
            std::string why;
            settings.results = readResultsTarget(dbPath, why);
            ASSERT_TRUE(settings.results) << why;
        } else {
            settings.resultsProblem = "ZARVEX_RESULTS: postgresql://line:secret@db/zarvex has a password";
        }
        RecordRig rig;
        // A second recorder over its own root with these settings, alongside the rig's own; reset
        // destroys it before its folder and the database are read.
        std::optional<WindowRunRecorder> recorder; // the rig's own records beside it
        QTemporaryDir root;
        settings.root = root.path().toStdString();
        recorder.emplace(rig.ctx, settings);
        rig.writeFile("app.bin", patternBytes(2500));
        rig.pick(rig.writeFile("app.sld", kLoad));
        recorder.reset();

        const QStringList folders = QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(folders.size(), 1) << usable;
        const QJsonObject record = readJson(root.filePath(folders[0] + "/result.json"));
        // With no usable target a run that went well is recorded as failed with not-recorded.
        if (!usable) {
            EXPECT_EQ(record.value("result").toString(), "failed");
            EXPECT_EQ(record.value("exit_code").toInt(), 1);
            EXPECT_EQ(record.value("error_code").toString(), "not-recorded");
            continue;
        }
        EXPECT_EQ(record.value("result").toString(), "ok");
        // The database row must agree with the folder's record: same run id, result and port, and
        // the 2500 bytes of its one load.
        ResultsDatabase db(*settings.results);
        std::string error;
        ASSERT_TRUE(db.open(error, false)) << error;
        const std::optional<std::vector<RunRow>> rows = db.select({}, error);
        ASSERT_TRUE(rows) << error;
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ(rows->front().runId, record.value("run_id").toString().toStdString());
        EXPECT_EQ(rows->front().result, "ok");
        EXPECT_EQ(rows->front().port, "COM1");
        ASSERT_EQ(rows->front().loads.size(), 1u);
        EXPECT_EQ(rows->front().loads[0].bytesSent, 2500);
    }
}

// A folder of made-up records: three runs, one without a record and one with a broken one.
struct RunsFolder {
    // Removed with the struct, taking every made-up folder with it.
    QTemporaryDir root;

    // Builds a record as writeRun does, with 12.34 s and start equal to end, and writes it with a
    // one-line transcript into folder.
    void record(const char* folder, const char* started, const char* script, RunResult result,
                std::optional<ErrorCode> code, int loads, int loadsOk, const char* port = "COM5",
                const char* device = "/dev/ttyUSB0") {
        RunRecord r;
        r.runId = folder;
        r.startedAt = started;
        r.endedAt = started;
        r.durationS = 12.34;
        r.scriptPath = std::string("/lab/") + script;
        r.result = result;
        r.exitCode = exitCodeFor(result, 0);
        r.errorCode = code;
        r.link = LinkEntry{};
        r.link->port = port;
        r.link->device = device;
        r.link->baud = 115200;
        for (int i = 0; i < loads; ++i) {
            LoadEntry load;
            load.result = i < loadsOk ? "ok" : "failed";
            r.loads.push_back(load);
        }
        write(folder, "result.json", QByteArray::fromStdString(recordJson(r)));
        write(folder, "transcript.txt", QByteArray("2026-12-13T10:00:00.000Z EV run ") + script + "\n");
    }
    // Makes the folder first; ASSERT_TRUE in this void function returns from write alone, not from
    // the test.
    void write(const char* folder, const char* file, const QByteArray& bytes) {
        QDir(root.path()).mkpath(folder);
        QFile out(root.filePath(QString(folder) + "/" + file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    RunsFolder() {
        // Readable records: ok with both loads, failed after one of two, and no unit.
        record("20261213T100000Z-boot.sld", "2026-12-13T10:00:00.000Z", "boot.sld", RunResult::Ok,
               std::nullopt, 2, 2);
        record("20261213T110000Z-app.sld", "2026-12-13T11:00:00.000Z", "app.sld", RunResult::Failed,
               ErrorCode::NoPromptAfterUpload, 2, 1);
        record("20261213T120000Z-boot.sld", "2026-12-13T12:00:00.000Z", "boot.sld", RunResult::NoUnit,
               ErrorCode::NoUnit, 0, 0);
        // A record cut off mid-text, so it cannot be parsed and the run is listed as unreadable.
        write("20261213T123000Z-app.sld", "result.json", "{\"schema\": \"zarvex.result/1\", \"resu");
        QDir(root.path()).mkpath("20261213T130000Z-app.sld"); // under way: no record yet
        QDir(root.path()).mkpath("notes");                    // not a run's folder
    }
};

// For each run in shownRuns order, finds the visible row whose UserRole value is that run's index
// into runs() and takes its text in column c, so hidden rows never appear.
QStringList column(const RunsWindow& window, int c) {
    QStringList out;
    for (const RecordedRun* run : window.shownRuns()) {
        const QTreeWidget* list = window.findChild<QTreeWidget*>("runsList");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (!list->topLevelItem(i)->isHidden() &&
                list->topLevelItem(i)->data(0, Qt::UserRole).toULongLong() ==
                    qulonglong(run - window.runs().data()))
                out << list->topLevelItem(i)->text(c);
    }
    return out;
}

} // namespace

TEST(RunsWindowList, NewestFirstWithBrokenRecordsListedAndFilters) {
    RunsFolder folder;
    RunsWindow window(folder.root.path().toStdString());
    QStringList opened;
    window.openFolder = [&opened](const QString& path) {
        opened << path;
        return true;
    };
    window.show();

    // Newest first by folder name: the folder without a record, the broken record, then the three
    // readable runs from latest to earliest; notes is not listed.
    EXPECT_EQ(column(window, 1), (QStringList{"app.sld", "app.sld", "boot.sld", "app.sld", "boot.sld"}));
    EXPECT_EQ(column(window, 3),
              (QStringList{"no record", "unreadable", "no-unit", "failed (no-prompt-after-upload)", "ok"}));
    EXPECT_EQ(column(window, 2).last(), "COM5 (/dev/ttyUSB0)");
    // Empty where no record was read, 0 for no loads, "1 of 2 ok" when some failed, the count
    // alone when all were ok.
    EXPECT_EQ(column(window, 4), (QStringList{"", "", "0", "1 of 2 ok", "2"}));
    // 12.34 s is shown to one decimal.
    EXPECT_EQ(column(window, 5).last(), "12.3 s");
    // Two without a readable record: the empty folder under way and the truncated one.
    EXPECT_TRUE(window.findChild<QLabel*>("runsNote")->text().contains("2 without a readable record"));
    const QTreeWidget* list = window.findChild<QTreeWidget*>("runsList");
    // Row 1 is the unreadable record; its tooltip carries why it could not be read.
    EXPECT_TRUE(list->topLevelItem(1)->toolTip(3).contains("not JSON")) << "why, in the tooltip";

    auto* result = window.findChild<QComboBox*>("resultFilter");
    auto* script = window.findChild<QLineEdit*>("scriptFilter");
    struct Filter {
        const char* result;
        const char* script;
        QStringList shown; // the Result column
    };
    // The script filter ignores case: BOOT and boot both match boot.sld, while ok with app matches
    // nothing.
    const std::vector<Filter> filters = {
        {"failed", "", {"failed (no-prompt-after-upload)"}},
        {"unreadable", "", {"unreadable"}},
        {RunsWindow::kAllResults, "BOOT", {"no-unit", "ok"}},
        {"ok", "boot", {"ok"}},
        {"ok", "app", {}},
    };
    for (const Filter& f : filters) {
        result->setCurrentText(f.result);
        script->setText(f.script);
        EXPECT_EQ(column(window, 3), f.shown) << f.result << " / " << f.script;
    }

    // A double click shows the transcript; the button opens the run's folder.
    result->setCurrentText(RunsWindow::kAllResults);
    script->setText("");
    QTreeWidgetItem* oldest = list->topLevelItem(4);
    // The signal is emitted directly; const_cast only undoes the const of the list pointer taken
    // above.
    emit const_cast<QTreeWidget*>(list)->itemDoubleClicked(oldest, 0);
    ASSERT_NE(window.transcriptView(), nullptr);
    EXPECT_TRUE(window.transcriptView()->isVisible());
    EXPECT_EQ(window.transcriptView()->toPlainText(), "2026-12-13T10:00:00.000Z EV run boot.sld\n");
    const_cast<QTreeWidget*>(list)->setCurrentItem(oldest);
    window.findChild<QPushButton*>("openFolderButton")->click();
    // openFolder is replaced by the lambda, so the path it would open is collected instead.
    EXPECT_EQ(opened, QStringList{folder.root.filePath("20261213T100000Z-boot.sld")});
}

// A run made through Other port names its device, as its record has it; the count under
// the list follows the filters; Open folder says so when nothing could open the folder.
TEST(RunsWindowList, OtherPortDeviceCountUnderFiltersAndAFolderNothingOpens) {
    RunsFolder folder;
    folder.record("20261213T140000Z-app.sld", "2026-12-13T14:00:00.000Z", "app.sld", RunResult::Ok,
                  std::nullopt, 1, 1, "COM17", "/dev/pts/7");
    RunsWindow window(folder.root.path().toStdString());
    bool fileManager = false;
    window.openFolder = [&fileManager](const QString&) { return fileManager; };
    window.show();

    const QStringList ports = column(window, 2);
    // The five folders of RunsFolder plus the one recorded here.
    ASSERT_EQ(ports.size(), 6);
    // Newest, so first; COM17 is not on the COM map, so only the device is shown.
    EXPECT_EQ(ports.first(), "/dev/pts/7") << "not COM17, which names no port of the COM map";
    EXPECT_EQ(ports.last(), "COM5 (/dev/ttyUSB0)");

    auto* result = window.findChild<QComboBox*>("resultFilter");
    auto* script = window.findChild<QLineEdit*>("scriptFilter");
    const QString root = folder.root.path();
    struct Count {
        const char* result;
        const char* script;
        QString note;
    };
    const std::vector<Count> counts = {
        {RunsWindow::kAllResults, "", "6 run(s) in " + root + "; 2 without a readable record"},
        {"ok", "", "2 of 6 run(s) shown, in " + root + "; 2 without a readable record"},
        {"ok", "boot", "1 of 6 run(s) shown, in " + root + "; 2 without a readable record"},
        {"failed", "boot", "0 of 6 run(s) shown, in " + root + "; 2 without a readable record"},
        {RunsWindow::kAllResults, "", "6 run(s) in " + root + "; 2 without a readable record"},
    };
    for (const Count& c : counts) {
        result->setCurrentText(c.result);
        script->setText(c.script);
        EXPECT_EQ(window.noteText(), c.note) << c.result << " / " << c.script;
    }

    auto* list = window.findChild<QTreeWidget*>("runsList");
    list->setCurrentItem(list->topLevelItem(0));
    auto* open = window.findChild<QPushButton*>("openFolderButton");
    open->click();
    EXPECT_EQ(window.actionText(), "No file manager could be started to open " +
                                       folder.root.filePath("20261213T140000Z-app.sld") +
                                       ". The run's files are there.");
    // Once openFolder reports success, the note is cleared.
    fileManager = true;
    open->click();
    EXPECT_EQ(window.actionText(), "") << "a folder that opened clears the note";
}

TEST(RunsWindowList, KeepsTheNewestFiveHundred) {
    QTemporaryDir root;
    const QDateTime first = QDateTime::fromString("2026-12-13T10:00:00Z", Qt::ISODate);
    // 503 folders a second apart, named as run folders are; none has a record.
    for (int i = 0; i < 503; ++i)
        QDir(root.path()).mkpath(first.addSecs(i).toString("yyyyMMdd'T'HHmmss'Z'") + "-s.sld");
    const std::vector<RecordedRun> runs = readRecordedRuns(root.path().toStdString());
    // Only the newest 500 are kept: the front is 502 s after the first, the back 3 s after, so the
    // three oldest are dropped.
    ASSERT_EQ(runs.size(), 500u);
    EXPECT_TRUE(QString::fromStdString(runs.front().folder).endsWith("20261213T100822Z-s.sld"));
    EXPECT_TRUE(QString::fromStdString(runs.back().folder).endsWith("20261213T100003Z-s.sld"));
}
