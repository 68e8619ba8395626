#include "app/record/run_recorder.h"

#include "app/record/results_database.h"

#include <QDir>
#include <QStandardPaths>

#include <ostream>

namespace zarvex {

namespace {

// A database of schema version 1 still gets what version 1 holds; it is said once.
bool write(const ResultsTarget& target, const RunRow& row, std::string& error, std::ostream& err,
           const std::string& who) {
    ResultsDatabase db(target);
    bool added = false;
    if (!db.open(error))
        return false;
    if (const std::string note = oldSchemaNote(db); !note.empty())
        err << who << ": " << note << std::endl;
    return db.insert(row, added, error);
}

} // namespace

std::string unsentRunsPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/zarvex";
    return (folder + "/unsent.sqlite").toStdString();
}

Recorded recordRun(const ResultsTarget& target, const RunRow& row, std::ostream& err,
                   const std::string& who) {
    std::string error;
    if (write(target, row, error, err, who))
        return Recorded::Written;
    const std::string place = row.slot ? "the run of slot " + *row.slot : "the run";
    err << who << ": cannot record " << place << " in " << target.text << ": " << error << std::endl;
    if (!target.isPostgres())
        return Recorded::Lost;
    ResultsTarget local;
    local.text = local.path = unsentRunsPath();
    QDir().mkpath(QString::fromStdString(local.path).section('/', 0, -2));
    std::string localError;
    if (!write(local, row, localError, err, who)) {
        err << who << ": " << place << " is not recorded anywhere: " << local.path << ": " << localError
            << std::endl;
        return Recorded::Lost;
    }
    err << who << ": " << place << " is kept in " << local.path
        << "; send it once the server is back: zarvex results push --results " << target.text << std::endl;
    return Recorded::Kept;
}

} // namespace zarvex
