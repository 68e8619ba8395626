#include "app/record/first_runs.h"

#include <deque>
#include <string>

namespace zarvex {

namespace {

using Kind = SchemaObject::Kind;

constexpr const char* kFirstRunsTable =
    "CREATE TABLE IF NOT EXISTS zarvex_first_runs (unit_key TEXT PRIMARY KEY, run_id TEXT NOT NULL,"
    " started_at TEXT NOT NULL, day TEXT NOT NULL, station TEXT NOT NULL, script_key TEXT,"
    " result TEXT NOT NULL, passed INTEGER NOT NULL)";

constexpr const char* kUnitTotalsTable =
    "CREATE TABLE IF NOT EXISTS zarvex_unit_totals (station TEXT NOT NULL, result TEXT NOT NULL,"
    " units BIGINT NOT NULL, PRIMARY KEY (station, result))";

// The first runs of a time range, their day, station, script and verdicts read from the index
// alone. (An index by station led SQLite to group by station through it, reading every row.)
constexpr const char* kStartedIndex =
    "CREATE INDEX IF NOT EXISTS zarvex_first_runs_started ON zarvex_first_runs"
    " (started_at, day, station, script_key, result, passed)";
// The failures of a time range by error code, from an index of the failed runs alone.
constexpr const char* kFailedIndex = "CREATE INDEX IF NOT EXISTS zarvex_runs_failed_started ON zarvex_runs"
                                     " (started_at, error_code) WHERE result <> 'ok'";

// The statements that note the run NEW in the first runs: it takes a unit's row when it is the
// unit's first run or older than the one there; a run that went well marks the unit passed.
// `KEY` is the unit's key of NEW; in PostgreSQL a variable, in SQLite its expression.
std::string noteRun(const std::string& key) {
    return "INSERT INTO zarvex_first_runs (unit_key, run_id, started_at, day, station, script_key,"
           " result, passed) VALUES (" +
           key +
           ", NEW.run_id, NEW.started_at, substr(NEW.started_at, 1, 10), NEW.station,"
           " COALESCE(NEW.bundle_label, NEW.script_sha256, NEW.script_path), NEW.result,"
           " CASE WHEN NEW.result = 'ok' THEN 1 ELSE 0 END)"
           " ON CONFLICT (unit_key) DO UPDATE SET run_id = excluded.run_id, started_at = excluded.started_at,"
           " day = excluded.day, station = excluded.station, script_key = excluded.script_key,"
           " result = excluded.result"
           " WHERE (excluded.started_at, excluded.run_id) < (zarvex_first_runs.started_at, "
           "zarvex_first_runs.run_id);"
           " UPDATE zarvex_first_runs SET passed = 1 WHERE unit_key = " +
           key + " AND passed = 0 AND NEW.result = 'ok';";
}

constexpr const char* kUnitKey =
    "CASE WHEN NEW.unit_id IS NULL THEN 'r' || NEW.run_id ELSE 'u' || NEW.unit_id END";

// A unit's outcome in the totals.
std::string outcome(const char* row) {
    return std::string("CASE WHEN ") + row + ".passed = 1 THEN 'ok' ELSE " + row + ".result END";
}

std::string sqliteNoteTrigger(const char* name, const char* when) {
    return std::string("CREATE TRIGGER IF NOT EXISTS ") + name + " " + when + " BEGIN " + noteRun(kUnitKey) +
           " END";
}

std::string sqliteCountTrigger() {
    return "CREATE TRIGGER IF NOT EXISTS zarvex_first_runs_counted AFTER INSERT ON zarvex_first_runs BEGIN"
           " INSERT INTO zarvex_unit_totals (station, result, units) VALUES (NEW.station, " +
           outcome("NEW") + ", 1) ON CONFLICT (station, result) DO UPDATE SET units = units + 1; END";
}

std::string sqliteRecountTrigger() {
    return "CREATE TRIGGER IF NOT EXISTS zarvex_first_runs_recounted AFTER UPDATE ON zarvex_first_runs"
           " WHEN OLD.station <> NEW.station OR " +
           outcome("OLD") + " <> " + outcome("NEW") +
           " BEGIN UPDATE zarvex_unit_totals SET units = units - 1 WHERE station = OLD.station AND result "
           "= " +
           outcome("OLD") +
           "; INSERT INTO zarvex_unit_totals (station, result, units) VALUES (NEW.station, " +
           outcome("NEW") + ", 1) ON CONFLICT (station, result) DO UPDATE SET units = units + 1; END";
}

// PostgreSQL: the functions run as their owner with a search path of the schema they were
// made in ({schema}, put in by the migration), so that an inserter's rights or temporary
// tables do not change what they write.
std::string postgresNoteFunction() {
    return "CREATE OR REPLACE FUNCTION zarvex_note_first_run() RETURNS trigger LANGUAGE plpgsql"
           " SECURITY DEFINER SET search_path = {schema}, pg_temp AS $body$"
           " DECLARE k TEXT := " +
           std::string(kUnitKey) + "; BEGIN " + noteRun("k") + " RETURN NULL; END $body$";
}

std::string postgresCountFunction() {
    return "CREATE OR REPLACE FUNCTION zarvex_count_unit() RETURNS trigger LANGUAGE plpgsql"
           " SECURITY DEFINER SET search_path = {schema}, pg_temp AS $body$"
           " BEGIN IF TG_OP = 'UPDATE' THEN UPDATE zarvex_unit_totals SET units = units - 1"
           " WHERE station = OLD.station AND result = " +
           outcome("OLD") +
           "; END IF; INSERT INTO zarvex_unit_totals AS t (station, result, units) VALUES (NEW.station, " +
           outcome("NEW") +
           ", 1) ON CONFLICT (station, result) DO UPDATE SET units = t.units + 1; RETURN NULL; END $body$";
}

constexpr const char* kWhenInserted =
    "AFTER INSERT ON zarvex_runs FOR EACH ROW WHEN (NEW.result <> 'running')";
constexpr const char* kWhenSettled = "AFTER UPDATE OF result ON zarvex_runs FOR EACH ROW"
                                     " WHEN (OLD.result = 'running' AND NEW.result <> 'running')";
constexpr const char* kWhenRecounted =
    "AFTER UPDATE ON zarvex_first_runs FOR EACH ROW WHEN (OLD.station <> NEW.station OR"
    " (CASE WHEN OLD.passed = 1 THEN 'ok' ELSE OLD.result END) <>"
    " (CASE WHEN NEW.passed = 1 THEN 'ok' ELSE NEW.result END))";

std::string postgresTrigger(const char* name, const char* when, const char* function) {
    return std::string("CREATE TRIGGER ") + name + " " + when + " EXECUTE FUNCTION " + function + "()";
}

// Each unit's first settled run and whether any of its runs went well, from the runs there.
constexpr const char* kFillFirstRuns =
    "INSERT INTO zarvex_first_runs (unit_key, run_id, started_at, day, station, script_key, result, passed)"
    " SELECT unit_key, run_id, started_at, substr(started_at, 1, 10), station, script_key, result, passed"
    " FROM (SELECT CASE WHEN unit_id IS NULL THEN 'r' || run_id ELSE 'u' || unit_id END AS unit_key,"
    " run_id, started_at, station, COALESCE(bundle_label, script_sha256, script_path) AS script_key,"
    " result, ROW_NUMBER() OVER (unit ORDER BY started_at, run_id) AS n,"
    " MAX(CASE WHEN result = 'ok' THEN 1 ELSE 0 END) OVER unit AS passed"
    " FROM zarvex_runs WHERE result <> 'running'"
    " WINDOW unit AS (PARTITION BY CASE WHEN unit_id IS NULL THEN 'r' || run_id ELSE 'u' || unit_id END)) s"
    " WHERE n = 1";

constexpr const char* kFillUnitTotals =
    "INSERT INTO zarvex_unit_totals (station, result, units) SELECT station,"
    " CASE WHEN passed = 1 THEN 'ok' ELSE result END, COUNT(*) FROM zarvex_first_runs GROUP BY 1, 2";

// Texts that live as long as the program, for the step's `const char*`.
const char* kept(std::string text) {
    static std::deque<std::string> texts; // grows without moving what it holds
    texts.push_back(std::move(text));
    return texts.back().c_str();
}

} // namespace

// The runs' triggers come before the fills: in PostgreSQL making a trigger locks the runs
// against inserts until the migration commits, so that no run falls between fill and trigger.
// The totals' triggers come after their fill, which counts the first runs once.
SchemaStep firstRunsStep() {
    static const char* const noteInserted = kept(sqliteNoteTrigger(
        "zarvex_runs_first_run", "AFTER INSERT ON zarvex_runs WHEN NEW.result <> 'running'"));
    static const char* const noteSettled = kept(sqliteNoteTrigger(
        "zarvex_runs_first_settled",
        "AFTER UPDATE OF result ON zarvex_runs WHEN OLD.result = 'running' AND NEW.result <> 'running'"));
    static const char* const count = kept(sqliteCountTrigger());
    static const char* const recount = kept(sqliteRecountTrigger());
    static const char* const noteFunction = kept(postgresNoteFunction());
    static const char* const countFunction = kept(postgresCountFunction());
    static const char* const pgInserted =
        kept(postgresTrigger("zarvex_runs_first_run", kWhenInserted, "zarvex_note_first_run"));
    static const char* const pgSettled =
        kept(postgresTrigger("zarvex_runs_first_settled", kWhenSettled, "zarvex_note_first_run"));
    static const char* const pgCounted = kept(postgresTrigger(
        "zarvex_first_runs_counted", "AFTER INSERT ON zarvex_first_runs FOR EACH ROW", "zarvex_count_unit"));
    static const char* const pgRecounted =
        kept(postgresTrigger("zarvex_first_runs_recounted", kWhenRecounted, "zarvex_count_unit"));
    return {5,
            {{Kind::Table, "zarvex_first_runs", kFirstRunsTable},
             {Kind::Table, "zarvex_unit_totals", kUnitTotalsTable},
             {Kind::Function, "zarvex_note_first_run", nullptr, noteFunction},
             {Kind::Trigger, "zarvex_runs_first_run", noteInserted, pgInserted},
             {Kind::Trigger, "zarvex_runs_first_settled", noteSettled, pgSettled},
             {Kind::Fill, "zarvex_first_runs", kFillFirstRuns},
             {Kind::Fill, "zarvex_unit_totals", kFillUnitTotals},
             {Kind::Function, "zarvex_count_unit", nullptr, countFunction},
             {Kind::Trigger, "zarvex_first_runs_counted", count, pgCounted},
             {Kind::Trigger, "zarvex_first_runs_recounted", recount, pgRecounted},
             {Kind::Index, "zarvex_first_runs_started", kStartedIndex},
             {Kind::Index, "zarvex_runs_failed_started", kFailedIndex}},
            {}};
}

} // namespace zarvex
