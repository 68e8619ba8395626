// The Runs window over a folder of made-up records, and the findings dialog asking about a
// script the check found an error in.

#include "app/record/run_record.h"
#include "app/record/runs_folder.h"
#include "screenshots.h"
#include "script/script_check.h"
#include "ui/findings_dialog.h"
#include "ui/runs_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <iostream>

namespace zarvex::test {

namespace {

// Shows, repaints and processes events before grab so the picture holds laid-out contents; a
// failed save is reported on stderr and gives false.
bool saveWidget(QWidget& widget, const QDir& folder, const char* name) {
    widget.show();
    widget.repaint();
    QApplication::processEvents();
    const QString path = folder.filePath(name);
    if (widget.grab().save(path))
        return true;
    std::cerr << "cannot write " << path.toStdString() << "\n";
    return false;
}

// One made-up run: started is ISO text ending in Z, code stays empty for runs without an error,
// and of loads entries the first loadsOk are ok and the rest failed.
struct MadeUpRun {
    const char* started; // UTC
    const char* script;
    const char* port;
    const char* device;
    RunResult result;
    std::optional<ErrorCode> code;
    int loads;
    int loadsOk;
    double seconds;
};

void writeRun(const QString& root, const MadeUpRun& run) {
    const QDateTime started = QDateTime::fromString(run.started, Qt::ISODate);
    std::string error;
    // The folder is made under root from the start time and the script path, and the returned path
    // also serves as the run id.
    const std::string folder =
        makeRunFolder(root.toStdString(), started, std::string("/lab/") + run.script, error);
    RunRecord r;
    r.runId = folder;
    r.startedAt = utcStamp(started);
    // The end is the start plus the duration in milliseconds: 41.8 s becomes 41800 ms.
    r.endedAt = utcStamp(started.addMSecs(qint64(run.seconds * 1000)));
    r.durationS = run.seconds;
    r.scriptPath = std::string("/lab/") + run.script;
    r.result = run.result;
    r.exitCode = exitCodeFor(run.result, 0);
    r.errorCode = run.code;
    // The optional link is set to an empty entry before its fields are written through it.
    r.link = LinkEntry{};
    r.link->port = run.port;
    r.link->device = run.device;
    r.link->baud = 115200;
    for (int i = 0; i < run.loads; ++i) {
        LoadEntry load;
        load.result = i < run.loadsOk ? "ok" : "failed";
        r.loads.push_back(load);
    }
    QFile file(QString::fromStdString(folder) + "/" + kRunRecordFile);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray::fromStdString(recordJson(r)));
    QFile transcript(QString::fromStdString(folder) + "/" + kRunTranscriptFile);
    if (transcript.open(QIODevice::WriteOnly))
        transcript.write(QByteArray::fromStdString(r.startedAt + " EV run " + r.scriptPath + "\n"));
}

bool renderRunsWindow(const QDir& folder) {
    // The temporary root lives until the function returns, after the grab, and is removed with
    // everything in it then.
    QTemporaryDir root;
    const MadeUpRun runs[] = {
        {"2026-12-13T08:02:11Z", "unit_app.sld", "COM5", "/dev/ttyUSB0", RunResult::Ok, std::nullopt, 2, 2,
         41.8},
        {"2026-12-13T08:05:40Z", "unit_app.sld", "COM5", "/dev/ttyUSB0", RunResult::Ok, std::nullopt, 2, 2,
         42.1},
        {"2026-12-13T08:09:02Z", "unit_app.sld", "COM5", "/dev/ttyUSB0", RunResult::Failed,
         ErrorCode::NoPromptAfterUpload, 2, 1, 63.5},
        {"2026-12-13T08:12:27Z", "bootloader.sld", "COM6", "/dev/ttyUSB1", RunResult::NoUnit,
         ErrorCode::NoUnit, 0, 0, 22.0},
        {"2026-12-13T08:15:03Z", "bootloader.sld", "COM5", "/dev/ttyUSB0", RunResult::Ok, std::nullopt, 1, 1,
         9.7},
        {"2026-12-13T08:19:48Z", "unit_app.sld", "COM5", "/dev/ttyUSB0", RunResult::Interrupted,
         ErrorCode::Interrupted, 1, 0, 12.2},
    };
    for (const MadeUpRun& run : runs)
        writeRun(root.path(), run);
    // A run whose program died before it wrote its record.
    QDir(root.path()).mkpath("20261213T082230Z-unit_app.sld");
    // The window is given the temporary root, which holds the six written runs and the folder
    // without a record.
    RunsWindow window(root.path().toStdString());
    window.resize(760, 300);
    window.show();
    // Selects the row at index 3 so the picture shows a selected run.
    window.findChild<QTreeWidget*>("runsList")
        ->setCurrentItem(window.findChild<QTreeWidget*>("runsList")->topLevelItem(3));
    return saveWidget(window, folder, "runs_window.png");
}

bool renderFindingsDialog(const QDir& folder) {
    QTemporaryDir files;
    const QString script = files.filePath("unit_app.sld");
    QFile file(script);
    // Without the script file there is nothing to check, so the dialog is not rendered.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("; Application image for the unit\n_TC \"^M\"\n_AG \"2\" _DM \"New version\"\n"
               "_LF unit_ap.bin\n_LA 0x8000\n_LV 2.06\n_LD\n");
    file.close();
    // Each finding's file is set to the script's full path.
    std::vector<Finding> findings = checkScript(script.toStdString()).findings;
    for (Finding& f : findings)
        f.file = script.toStdString();
    FindingsDialog dialog(findings, true);
    dialog.resize(900, 220);
    return saveWidget(dialog, folder, "findings_dialog.png");
}

} // namespace

bool renderRunsScreenshots(const QDir& folder) {
    // As with the other screens, the first result is kept so the dialog is still rendered when the
    // window's picture fails; true only if both were written.
    const bool runs = renderRunsWindow(folder);
    return renderFindingsDialog(folder) && runs;
}

} // namespace zarvex::test
