/*
 * Records one finished run in the results database and, for a PostgreSQL target only, falls back
 * to the spool when the database cannot take it. recordRun first tries the local write, which
 * opens the database, notes an older schema on `err` and inserts the row. On failure it reports on
 * `err` and hands the row to RunSpool, returning Written, Kept or Lost by which step ended up
 * holding the run.
 */
#include "app/record/run_recorder.h"

#include "app/record/results_database.h"
#include "app/record/run_spool.h"

#include <ostream>

namespace zarvex {

namespace {

// A database of an older schema still gets what it holds; it is said once.
bool write(const ResultsTarget& target, const RunRow& row, std::string& error, std::ostream& err,
           const std::string& who) {
    ResultsDatabase db(target);
    bool added = false;
    if (!db.open(error))
        return false;
    if (const std::string note = oldSchemaNote(db); !note.empty())
        err << who << ": " << note << std::endl;
    // `added` is not looked at: the result depends only on whether insert reports success.
    return db.insert(row, added, error);
}

} // namespace

Recorded recordRun(const ResultsTarget& target, const RunRow& row, std::ostream& err,
                   const std::string& who) {
    std::string error;
    if (write(target, row, error, err, who))
        return Recorded::Written;
    const std::string place = row.slot ? "the run of slot " + *row.slot : "the run";
    err << who << ": cannot record " << place << " in " << target.text << ": " << error << std::endl;
    // Only a PostgreSQL target has a spool; for any other target the failure loses the run.
    if (!target.isPostgres())
        return Recorded::Lost;
    RunSpool spool;
    std::string spoolError;
    if (!spool.keep({row}, target, spoolError)) {
        err << who << ": " << place << " is not recorded anywhere: " << spool.path() << ": " << spoolError
            << std::endl;
        return Recorded::Lost;
    }
    err << who << ": " << place << " is kept in " << spool.path()
        << "; send it once the server is back: zarvex results push --results " << target.text << std::endl;
    return Recorded::Kept;
}

} // namespace zarvex
