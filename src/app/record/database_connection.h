#pragma once
// A Qt SQL connection to a results database, SQLite or PostgreSQL, named so that each thread
// that reads or writes keeps its own (a QSqlDatabase belongs to the thread that made it).

#include "app/record/results_target.h"

#include <QSqlDatabase>
#include <QString>

#include <chrono>
#include <string>

namespace zarvex {

struct ConnectionLimits {
    // Positive: each statement gives up after this long (PostgreSQL's statement_timeout; in
    // SQLite an interrupt of the statement once it has run that long).
    std::chrono::milliseconds statementTimeout{0};
    bool readOnly = false; // a reader's: no statement may write
};

// Opens `name` on `target`; on failure `error` says why and the connection is removed again.
bool openConnection(const ResultsTarget& target, const QString& name, std::string& error,
                    const ConnectionLimits& limits = {});
void closeConnection(const QString& name);

// The text of a Qt SQL error on one line.
std::string sqlFailure(const QString& text);

// SQL for the database's own clock: seconds since 1970 (a heartbeat) and the UTC time as
// the records write it (2026-12-12T08:00:00.000Z).
QString databaseEpochSeconds(bool postgres);
QString databaseUtcText(bool postgres);

} // namespace zarvex
