/*
 * Imports run records from every JSON file under a folder, taken in sorted path order. Each file
 * is read and those of another schema are skipped. Unreadable files and runs still under way go
 * into the report. The rest become RunRows placed by their station summary, and they are sent in
 * batches of kImportBatch through sendBatch. Each run is counted by its fate, and afterBatch sees
 * the report after every batch. Places caches one station summary per folder, so a slot full of
 * records reads its summary once.
 */
#include "app/record/record_import.h"

#include "app/record/batch_retry.h"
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
#include <map>
#include <ostream>

namespace zarvex {

namespace {

constexpr const char* kSummaryName = "summary.json";

// The station summary in `folder`; empty when there is none or it is something else.
QJsonObject stationSummary(const QString& folder) {
    QFile file(QDir(folder).filePath(kSummaryName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject summary = QJsonDocument::fromJson(file.readAll()).object();
    // A summary of any other schema is treated as absent: its empty object has no slots, so no
    // place is found from it.
    return summary.value("schema").toString() == kStationSchema ? summary : QJsonObject();
}

// Where a record ran, as its station would have recorded it: in OUT/NAME/ with a station
// summary in OUT naming slot NAME, that station, slot and port; elsewhere nothing known.
class Places {
public:
    RunPlace of(const QString& recordPath) {
        QDir slotFolder = QFileInfo(recordPath).absoluteDir();
        const QString slotName = slotFolder.dirName();
        // The record's folder is the slot and its parent holds the summary; a record at the
        // filesystem root has no parent, so nothing is known.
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
        // A missing or foreign summary is cached too, as an empty object, so it is not read again
        // for every record in that folder.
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
    // Sorting makes the batches and the order of reported problems the same each time a folder is
    // imported.
    std::sort(files.begin(), files.end());
    return files;
}

struct ReadRecord {
    // This is also true for a file that could not be opened or parsed, since it may be a record
    // cut short.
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
        // An empty file gets its own reason; any other parse failure names the error and the byte
        // offset where parsing stopped.
        r.unreadable =
            r.bytes.isEmpty()
                ? QString("empty file")
                : QString("not whole JSON (%1 at byte %2)").arg(parse.errorString()).arg(parse.offset);
        return r;
    }
    r.record = doc.object();
    // Whole JSON that is an array, or an object without the result schema, is not counted at all.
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
    // Any JSON file counts here, even one that readRecord would later pass over.
    QDirIterator it(folder, {"*.json"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return it.hasNext();
}

namespace {

constexpr int kImportBatch = 1000; // records a transaction

struct Pending {
    QString path;
    RunRow row;
    // It is copied only when a recorded callback is set, so a plain import holds just the rows.
    QJsonObject record; // kept only for a `recorded` callback
};

// The batch in one transaction, a lost connection opened again and a refused record sent
// alone (batch_retry.h); each record counted by its fate.
void sendPending(std::vector<Pending>& batch, ResultsDatabase& db, Reconnects& reconnects,
                 ImportReport& report, const std::function<void(const QJsonObject&)>& recorded) {
    std::vector<RunRow> rows;
    rows.reserve(batch.size());
    // The rows are moved out, so after this only path and record of each Pending are used.
    for (Pending& p : batch)
        rows.push_back(std::move(p.row));
    const std::vector<SentRun> outcomes = sendBatch(db, rows, reconnects);
    // sendBatch returns one outcome per row in the rows' order, so index i names the same record
    // in batch and outcomes.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        switch (outcomes[i].fate) {
        case RunFate::Added:
            ++report.imported;
            break;
        case RunFate::AlreadyThere:
            ++report.alreadyRecorded;
            break;
        case RunFate::NotTaken:
            report.unrecorded.push_back({batch[i].path, outcomes[i].error});
            break;
        }
        // The callback sees runs added now and those already recorded, but not those refused.
        if (recorded && outcomes[i].fate != RunFate::NotTaken)
            recorded(batch[i].record);
    }
    batch.clear();
}

} // namespace

ImportReport importRecords(const QString& folder, ResultsDatabase& db,
                           const std::function<void(const ImportReport&)>& afterBatch,
                           const std::function<void(const QJsonObject&)>& recorded) {
    ImportReport report;
    Places places;
    // One Reconnects serves the whole import, so a server that is gone for good costs the
    // reconnect pauses once, not once per batch.
    Reconnects reconnects(kAwaitRestart);
    UsbSerialNumbers serials;
    std::vector<Pending> batch;
    const auto send = [&] {
        sendPending(batch, db, reconnects, report, recorded);
        if (afterBatch)
            afterBatch(report);
    };
    for (const QString& path : jsonFilesUnder(folder)) {
        ReadRecord r = readRecord(path);
        if (!r.isRecord)
            continue;
        if (!r.unreadable.isEmpty()) {
            report.unreadable.push_back({path, r.unreadable});
            continue;
        }
        // Only a record still under way is held back; any other settlement goes on to be imported.
        if (const SettleOutcome s = settleIfGone(path, r.record); s.settlement == Settlement::StillRunning) {
            report.stillRunning.push_back({path, s.why});
            continue;
        }
        RunPlace place = places.of(path);
        // The folder is always the record's own, whatever the station summary supplied.
        place.folder = QFileInfo(path).absolutePath().toStdString();
        RunRow row = runRowFromRecord(r.record, place, &serials);
        if (r.record.value("run_id").toString().isEmpty())
            row.runId = QCryptographicHash::hash(r.bytes, QCryptographicHash::Sha256).toHex().toStdString();
        batch.push_back({path, std::move(row), recorded ? r.record : QJsonObject()});
        // A full batch is sent at once, which keeps each transaction at kImportBatch records.
        if (int(batch.size()) >= kImportBatch)
            send();
    }
    // Whatever is left after the last full batch is sent as one smaller batch.
    if (!batch.empty())
        send();
    return report;
}

std::optional<std::string> stationDatabase(const QString& folder) {
    const QString own = QDir(folder).absoluteFilePath("results.sqlite");
    const QString named = stationSummary(folder).value("results").toString();
    const bool url = named.contains("://");
    // The database named in the summary wins when it is a URL, an existing file, or when
    // results.sqlite is absent. For example, a named path that does not exist next to an existing
    // results.sqlite falls through to results.sqlite.
    if (!named.isEmpty() && (url || QFileInfo::exists(named) || !QFileInfo::exists(own)))
        return named.toStdString();
    if (QFileInfo::exists(own))
        return own.toStdString();
    return std::nullopt;
}

} // namespace zarvex
