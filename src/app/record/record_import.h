#pragma once
// Run records gathered from a folder into the results database: every `.json` file under
// it whose schema is "zarvex.result/1" (a station's per-slot result.json and result.N.json,
// or any folder of `zarvex run` records). Each run is keyed by its run_id, or by the SHA-256
// of its file when it has none, so that gathering twice records nothing twice. A file that
// cannot be read or is not whole JSON is unreadable: it may be a record cut short.

#include "app/record/results_database.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace zarvex {

inline constexpr const char* kStationSchema = "zarvex.station/1";

struct UnreadableRecord {
    QString path;
    QString reason;
};

// A readable record that the database did not take.
struct UnrecordedRun {
    QString path;
    std::string error;
};

// A `running` record whose process is there (or on another host): not imported yet.
struct RunningRecord {
    QString path;
    std::string why;
};

struct ImportReport {
    int imported = 0;
    int alreadyRecorded = 0;
    std::vector<UnreadableRecord> unreadable;
    std::vector<UnrecordedRun> unrecorded;
    std::vector<RunningRecord> stillRunning; // counted in no figure: they have not ended

    int runs() const { return imported + alreadyRecorded + int(unreadable.size() + unrecorded.size()); }
    // Every readable record is in the database.
    bool complete() const { return unrecorded.empty(); }
};

// "imported N of M runs (K already recorded, F unreadable)".
std::string importLine(const ImportReport& report);
// One line on `err` for each unreadable file, each run the database did not take and each
// run still under way, each starting with `who` ("zarvex results").
void printImportProblems(const ImportReport& report, std::ostream& err, const std::string& who);

// Whether `folder` holds anything an import would look at: a station's summary.json or a
// `.json` file in it or below.
bool holdsRecords(const QString& folder);

// Records every run under `folder` that `db` (open) does not hold yet; a `running` record
// whose process is gone is settled first (run_settlement.h), a live one left alone. A record in a
// station's slot folder (OUT/NAME/ beside OUT/summary.json) is kept under that station,
// slot and port, as the station would have recorded it. Records go many to a transaction;
// a lost connection is opened again and the batch sent again, for a while (a server that
// restarts), and a record the database refuses fails alone. `afterBatch`, when given, sees
// the report after each batch; `recorded`, when given, each record (settled) that the
// database holds once its batch is sent.
ImportReport importRecords(const QString& folder, ResultsDatabase& db,
                           const std::function<void(const ImportReport&)>& afterBatch = {},
                           const std::function<void(const QJsonObject&)>& recorded = {});

// The database the station in `folder` used: the one its summary.json names (an SQLite file
// that is gone, with the folder's own results.sqlite there, gives way to that), else the
// folder's results.sqlite; nullopt when neither is there.
std::optional<std::string> stationDatabase(const QString& folder);

} // namespace zarvex
