#pragma once
// The questions `zarvex results` asks, as SQL that both databases answer with their indexes:
// the runs of a filter with their loads in one query (oldest or newest first, limited), the
// units per day, station or script with their first-pass yield, and the failures per error
// code. The database counts, sorts and limits; the program only streams what comes back.

#include <QString>
#include <QVariant>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarvex {

struct RunFilter {
    std::optional<std::string> since; // ISO 8601 in UTC; runs that started then or later
    std::optional<std::string> serial;
    std::optional<std::string> unitId; // needs schema version 2
    std::optional<std::string> label;  // the bundle's label; needs schema version 2
    std::optional<std::string> until;  // runs that started before it
    std::optional<std::string> station;
    std::optional<std::string> slot;
    std::optional<std::string> script; // the script's sha256 or a bundle's label
    std::optional<std::string> result;
    std::optional<std::string> errorCode; // needs schema version 3
    std::optional<std::string> keptFor;   // the spool only: runs kept for this target, or for none
};

// The schema version a filter needs.
int versionNeeded(const RunFilter& filter);

struct RunOrder {
    bool newest = false;      // newest first; else oldest first
    std::optional<int> limit; // at most this many runs
    int skip = 0;             // with a limit: after the first this many runs
    bool withRecord = false;  // the whole record too (to send a run on), not only the columns listed
};

enum class SummaryBy { Day, Station, Script };

// Where a summary counts its units: the table of first runs (schema version 5), else the runs
// themselves (the same answer, slower; version 2 on), or, without unit ids (version 1), each
// run as a unit of its own.
enum class SummarySource { FirstRuns, Runs, RunsWithoutUnits };

// SQL text with its named values.
struct Statement {
    QString sql;
    std::vector<std::pair<QString, QVariant>> values;
};

// Each run of `columns` (the run's own, as named) followed by its loads' `loadColumns`, one
// result row per load (a run without loads once, its load columns null), in the order asked.
Statement runsStatement(const RunFilter& filter, const RunOrder& order, const QStringList& columns,
                        const QStringList& loadColumns);

// key, units, ok, first_pass: units counted on the day, station or script of their first run
// ever (the filter picks first runs); `ok` those with a run that went well; `first_pass`
// those whose first run did.
Statement summaryStatement(const RunFilter& filter, SummaryBy by,
                           SummarySource source = SummarySource::FirstRuns);

// station, result, units: the units by the station of their first run and their outcome ("ok"
// when one of their runs went well, else the result of their first run).
Statement unitTotalsStatement(SummarySource source);

// error_code (the result where a run has none), runs, units: runs that did not go well.
Statement failuresStatement(const RunFilter& filter);

} // namespace zarvex
