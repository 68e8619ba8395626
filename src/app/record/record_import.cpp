#include "app/record/record_import.h"

#include "app/record/run_record.h"
#include "app/record/run_row.h"
#include "app/record/run_settlement.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <map>
#include <ostream>
#include <thread>

namespace zarvex {

namespace {

constexpr const char* kSummaryName = "summary.json";

// The station summary in `folder`; empty when there is none or it is something else.
QJsonObject stationSummary(const QString& folder) {
    QFile file(QDir(folder).filePath(kSummaryName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject summary = QJsonDocument::fromJson(file.readAll()).object();
    return summary.value("schema").toString() == kStationSchema ? summary : QJsonObject();
}

// Where a record ran, as its station would have recorded it: in OUT/NAME/ with a station
// summary in OUT naming slot NAME, that station, slot and port; elsewhere nothing known.
class Places {
public:
    RunPlace of(const QString& recordPath) {
        QDir slotFolder = QFileInfo(recordPath).absoluteDir();
        const QString slotName = slotFolder.dirName();
        if (!slotFolder.cdUp())
            return {};
        const QJsonObject& summary = summaryIn(slotFolder.absolutePath());
        for (const QJsonValue& slot : summary.value("slots").toArray()) {
            if (slot.toObject().value("name").toString() != slotName)
                continue;
            return {summary.value("station").toString().toStdString(), slotName.toStdString(),
                    slot.toObject().value("port").toString().toStdString(), std::nullopt};
        }
        return {};
    }

private:
    const QJsonObject& summaryIn(const QString& folder) {
        auto at = summaries_.find(folder);
        if (at == summaries_.end())
            at = summaries_.emplace(folder, stationSummary(folder)).first;
        return at->second;
    }

    std::map<QString, QJsonObject> summaries_;
};

QStringList jsonFilesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, {"*.json"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    std::sort(files.begin(), files.end());
    return files;
}

struct ReadRecord {
    bool isRecord = false; // a run record, whether it could be read or not
    QJsonObject record;
    QByteArray bytes;
    QString unreadable; // why it could not be read; empty when it could
};

// A file that cannot be read or parsed may be a record cut short, so it counts; whole JSON
// of any other schema (a station summary, another program's file) is none of ours.
ReadRecord readRecord(const QString& path) {
    ReadRecord r;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.isRecord = true;
        r.unreadable = file.errorString();
        return r;
    }
    r.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        r.isRecord = true;
        r.unreadable = file.errorString();
        return r;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.bytes, &parse);
    if (parse.error != QJsonParseError::NoError) {
        r.isRecord = true;
        r.unreadable =
            r.bytes.isEmpty()
                ? QString("empty file")
                : QString("not whole JSON (%1 at byte %2)").arg(parse.errorString()).arg(parse.offset);
        return r;
    }
    r.record = doc.object();
    r.isRecord = doc.isObject() && r.record.value("schema").toString() == kResultSchema;
    return r;
}

} // namespace

std::string importLine(const ImportReport& report) {
    return "imported " + std::to_string(report.imported) + " of " + std::to_string(report.runs()) +
           " runs (" + std::to_string(report.alreadyRecorded) + " already recorded, " +
           std::to_string(report.unreadable.size()) + " unreadable)";
}

void printImportProblems(const ImportReport& report, std::ostream& err, const std::string& who) {
    for (const UnreadableRecord& file : report.unreadable)
        err << who << ": unreadable: " << file.path.toStdString() << ": " << file.reason.toStdString()
            << std::endl;
    for (const UnrecordedRun& run : report.unrecorded)
        err << who << ": not recorded: " << run.path.toStdString() << ": " << run.error << std::endl;
    for (const RunningRecord& run : report.stillRunning)
        err << who << ": still running, not imported: " << run.path.toStdString() << ": " << run.why
            << std::endl;
}

bool holdsRecords(const QString& folder) {
    if (QFileInfo::exists(QDir(folder).filePath(kSummaryName)))
        return true;
    QDirIterator it(folder, {"*.json"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return it.hasNext();
}

namespace {

constexpr int kImportBatch = 200; // records a transaction
// A lost connection is opened again and the batch sent again, this often, waiting longer
// each time (a server that restarts is back within seconds).
constexpr int kReconnects = 6;
constexpr std::chrono::milliseconds kFirstPause{250};

struct Pending {
    QString path;
    RunRow row;
};

// The batch in one transaction; after a failure the connection is opened again and the batch
// sent again, a bounded number of times; a batch the open database refuses is sent a record
// at a time, so that one bad record does not hold back the others.
void sendBatch(std::vector<Pending>& batch, ResultsDatabase& db, ImportReport& report) {
    std::vector<RunRow> rows;
    for (const Pending& p : batch)
        rows.push_back(p.row);
    std::string error;
    std::vector<bool> fresh;
    int added = 0;
    std::chrono::milliseconds pause = kFirstPause;
    bool sent = db.insertAll(rows, added, error, &fresh);
    for (int attempt = 0; !sent && attempt < kReconnects; ++attempt) {
        std::this_thread::sleep_for(pause);
        pause *= 2;
        std::string openError;
        if (!db.open(openError)) {
            error = openError;
            continue;
        }
        sent = db.insertAll(rows, added, error, &fresh);
        if (!sent)
            break; // the server answers and refuses: a record of its own is at fault
    }
    if (sent) {
        for (bool one : fresh)
            (one ? report.imported : report.alreadyRecorded) += 1;
    } else {
        for (const Pending& p : batch) {
            bool one = false;
            std::string why;
            if (db.insert(p.row, one, why))
                (one ? report.imported : report.alreadyRecorded) += 1;
            else
                report.unrecorded.push_back({p.path, why.empty() ? error : why});
        }
    }
    batch.clear();
}

} // namespace

ImportReport importRecords(const QString& folder, ResultsDatabase& db) {
    ImportReport report;
    Places places;
    std::vector<Pending> batch;
    for (const QString& path : jsonFilesUnder(folder)) {
        ReadRecord r = readRecord(path);
        if (!r.isRecord)
            continue;
        if (!r.unreadable.isEmpty()) {
            report.unreadable.push_back({path, r.unreadable});
            continue;
        }
        if (const SettleOutcome s = settleIfGone(path, r.record); s.settlement == Settlement::StillRunning) {
            report.stillRunning.push_back({path, s.why});
            continue;
        }
        RunPlace place = places.of(path);
        place.folder = QFileInfo(path).absolutePath().toStdString();
        RunRow row = runRowFromRecord(r.record, place);
        if (r.record.value("run_id").toString().isEmpty())
            row.runId = QCryptographicHash::hash(r.bytes, QCryptographicHash::Sha256).toHex().toStdString();
        batch.push_back({path, std::move(row)});
        if (int(batch.size()) >= kImportBatch)
            sendBatch(batch, db, report);
    }
    if (!batch.empty())
        sendBatch(batch, db, report);
    return report;
}

std::optional<std::string> stationDatabase(const QString& folder) {
    const QString own = QDir(folder).absoluteFilePath("results.sqlite");
    const QString named = stationSummary(folder).value("results").toString();
    const bool url = named.contains("://");
    if (!named.isEmpty() && (url || QFileInfo::exists(named) || !QFileInfo::exists(own)))
        return named.toStdString();
    if (QFileInfo::exists(own))
        return own.toStdString();
    return std::nullopt;
}

} // namespace zarvex
