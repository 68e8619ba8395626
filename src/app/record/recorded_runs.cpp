/*
 * Reads the runs folder back for the Runs window. readRecordedRuns picks the subfolders whose
 * names start with a UTC start stamp, keeps the newest `limit` by name and reads each one through
 * readRecordedRun. That function first takes the start time and script from the folder's name. It
 * replaces them with the fields of result.json only when the file exists, is a regular file, fits
 * within kMaxRecordBytes, parses as a JSON object and has the result schema; each failed step
 * leaves the run NoRecord or Unreadable, with its reason. resultName and resultText turn a run's
 * state, result and error code into the text the window shows and filters by.
 */
#include "app/record/recorded_runs.h"

#include "app/record/run_record.h"
#include "app/record/runs_folder.h"
#include "platform/com_map.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace zarvex {

namespace {

const QRegularExpression& runFolderName() {
    // Group 1 is the 16-character stamp YYYYmmddTHHMMSSZ, followed by a required dash and at least
    // one character; readRecordedRun's name.mid(17) relies on that dash sitting at index 16.
    static const QRegularExpression name(R"(^(\d{8}T\d{6}Z)-.+)");
    return name;
}

QDateTime timeOfName(const QString& name) {
    // Only the first 16 characters are parsed, so the script part never disturbs the parse;
    // rebuilding with Qt::UTC reads the digits as UTC, not local time. A name that is no valid
    // stamp yields an invalid QDateTime.
    const QDateTime time = QDateTime::fromString(name.left(16), "yyyyMMdd'T'HHmmss'Z'");
    return QDateTime(time.date(), time.time(), Qt::UTC);
}

std::string portText(const QJsonValue& link) {
    if (!link.isObject())
        return "none";
    const QJsonObject o = link.toObject();
    const QString kind = o.value("kind").toString();
    if (kind == "sim")
        return "sim";
    if (kind == "tcp" || kind == "rfc2217") {
        QString host = o.value("host").toString();
        if (host.contains(':'))
            host = "[" + host + "]";
        return (kind + "://" + host + ":" + QString::number(o.value("port").toInt())).toStdString();
    }
    const QString port = o.value("port").toString();
    const QString device = o.value("device").toString();
    // A device opened by its path (the window's Other port) has no COM number of its own.
    if (!device.isEmpty() && port == "COM" + QString::number(kDevicePathPort))
        return device.toStdString();
    // A port with no device, or one whose device has the same name, shows once; otherwise both
    // show, as COM1 (/dev/ttyUSB0).
    if (device.isEmpty() || device == port)
        return port.toStdString();
    return (port + " (" + device + ")").toStdString();
}

void takeRecord(RecordedRun& run, const QJsonObject& o) {
    // An absent or unparsable started_at keeps the time taken from the folder's name, which
    // readRecordedRun set before calling this.
    if (const QDateTime started = QDateTime::fromString(o.value("started_at").toString(), Qt::ISODateWithMs);
        started.isValid())
        run.started = started.toUTC();
    run.scriptPath = o.value("script").toObject().value("path").toString().toStdString();
    // With no script path, the script name taken from the folder's name stays.
    if (!run.scriptPath.empty())
        run.script = QFileInfo(QString::fromStdString(run.scriptPath)).fileName().toStdString();
    run.port = portText(o.value("link"));
    run.result = o.value("result").toString().toStdString();
    run.errorCode = o.value("error_code").toString().toStdString();
    run.exitCode = o.value("exit_code").toInt();
    run.durationS = o.value("duration_s").toDouble();
    // Every element of loads counts as a load, whatever its shape; only those whose result is
    // exactly "ok" count as passed.
    for (const QJsonValue load : o.value("loads").toArray()) {
        ++run.loads;
        if (load.toObject().value("result").toString() == "ok")
            ++run.loadsOk;
    }
}

} // namespace

RecordedRun readRecordedRun(const std::string& folder) {
    RecordedRun run;
    const QString dir = QString::fromStdString(folder);
    const QString name = QFileInfo(dir).fileName();
    run.folder = folder;
    run.started = timeOfName(name);
    // Until the record says otherwise: the script's name from the folder's.
    run.script = name.mid(17).toStdString();
    if (const QString transcript = dir + "/" + kRunTranscriptFile; QFileInfo(transcript).isFile())
        run.transcript = transcript.toStdString();

    QFile file(dir + "/" + kRunRecordFile);
    if (!file.exists()) {
        run.state = RecordedRun::State::NoRecord;
        run.problem = "no result.json: the run is only beginning, or its program ended before writing it";
        return run;
    }
    // Every return from here up to the schema check leaves the run Unreadable with its own reason.
    run.state = RecordedRun::State::Unreadable;
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
        run.problem = "result.json cannot be read";
        return run;
    }
    // The size is checked before readAll, so an oversized file is never read into memory.
    if (file.size() > kMaxRecordBytes) {
        run.problem = "result.json is too large to be a record";
        return run;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // A file that parses as a JSON array or scalar is refused here as well, not only a parse
    // error.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        run.problem = "result.json is not JSON: " + error.errorString().toStdString();
        return run;
    }
    const QJsonObject o = doc.object();
    if (o.value("schema").toString() != kResultSchema) {
        run.problem = std::string("result.json is not a ") + kResultSchema + " record";
        return run;
    }
    run.state = RecordedRun::State::Recorded;
    takeRecord(run, o);
    return run;
}

std::vector<RecordedRun> readRecordedRuns(const std::string& root, int limit) {
    QStringList names;
    for (const QString& name :
         QDir(QString::fromStdString(root)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (runFolderName().match(name).hasMatch())
            names.append(name);
    // The name begins with the start in UTC: the newest sort last.
    std::sort(names.begin(), names.end(), std::greater<>());
    // Cutting after the descending sort keeps the newest `limit` names.
    if (names.size() > limit)
        names.resize(limit);
    std::vector<RecordedRun> runs;
    runs.reserve(std::size_t(names.size()));
    for (const QString& name : names)
        runs.push_back(readRecordedRun(root + "/" + name.toStdString()));
    // Runs are sorted again by the record's own start, which can differ from the name's;
    // stable_sort keeps name order among runs with equal times.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const RecordedRun& a, const RecordedRun& b) { return a.started > b.started; });
    return runs;
}

std::string resultName(const RecordedRun& run) {
    switch (run.state) {
    case RecordedRun::State::NoRecord:
        return "no record";
    case RecordedRun::State::Unreadable:
        return "unreadable";
    case RecordedRun::State::Recorded:
        break;
    }
    return run.result;
}

std::string resultText(const RecordedRun& run) {
    // no-unit and interrupted are their own codes: said once.
    if (run.state != RecordedRun::State::Recorded || run.errorCode.empty() || run.errorCode == run.result)
        return resultName(run);
    // For example, result "failed" with error code "no-prompt-after-upload" gives "failed
    // (no-prompt-after-upload)".
    return run.result + " (" + run.errorCode + ")";
}

} // namespace zarvex
