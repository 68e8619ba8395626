/*
 * Defines the help text of `zarvex results` as one raw string literal, so its quotes, percent
 * signs and line ends appear exactly as typed.
 */
#include "app/results/results_command.h"

namespace zarvex {

const char* const kResultsUsageText = R"(Usage: zarvex results [--results DB] [FILTERS] [--limit N] [--newest]
                      [--format table|csv|json]
       zarvex results summary [--results DB] [FILTERS] [--by day|station|script]
                      [--format table|csv|json]
       zarvex results failures [--results DB] [FILTERS] [--format table|csv|json]
       zarvex results push --results postgresql://USER@HOST:PORT/DB [--from FILE]
       zarvex results import DIR [--results DB]
       zarvex results migrate --results DB

Lists the runs a results database holds, oldest first; counts units and their
first-pass yield per day, station or script (summary), or failed runs per error
code (failures); sends runs that were kept locally while a database could not be
reached; records the runs whose records lie in DIR (a station's output folder, or
any folder of zarvex run records, searched through) and that the database does
not hold yet; or brings a database to schema version 4, with the tables in which
stations report live (run it as the owner of the tables).

Options:
      --results DB      an SQLite file (default: results.sqlite in the current
                        folder), or postgresql://USER@HOST:PORT/DB; HOST may be a
                        socket folder (%2Frun%2Fpostgresql or ?host=/run/postgresql),
                        and ?sslmode=... is honoured. A password never goes in the
                        URL: libpq takes it from PGPASSWORD, ~/.pgpass or PGSERVICE
      --limit N         list at most N runs
      --newest          list the newest runs first
      --by KEY          summary: a line per day (UTC), station or script (a
                        bundle's label, else the script's sha256); default day
      --format F        table (default), csv, or json (on stdout)
      --from FILE       push: the SQLite file to send (default: the local file of
                        kept runs, ~/.local/share/zarvex/unsent.sqlite)
  -h, --help            show this text

Filters (all of them together):
      --since DATE      runs that started at DATE or later (2026-12-12 or
                        2026-12-12T08:00:00Z; UTC)
      --until DATE      runs that started before DATE
      --station NAME    runs of station NAME
      --slot NAME       runs of slot NAME
      --script S        runs of the script whose sha256 is S, or of the release
                        bundles labelled S
      --result R        runs that ended as R (ok, failed, no-unit, ...)
      --error-code C    runs that failed with error code C
      --serial S        runs of the unit with USB serial number S
      --unit ID         runs of the unit whose id (zarvex run --unit-id) is ID
      --label TEXT      runs of release bundles labelled TEXT
      --data NAME=VALUE instead of the runs: the run and unit that got VALUE
                        from the unit-data pool NAME (a secret one's compared by
                        its HMAC), or the run that holds it taken

A unit is a unit id; a run without one is a unit of its own. summary counts each
unit once, on the day, station and script of its first run ever: units, ok (those
with a run that went well), failed, first_pass (those whose first run went well)
and first_pass_yield (first_pass / units). failures counts the runs that did not
go well and their units per error_code.

Each run is sent once: a run already in the database is left as it is, so pushing
twice writes nothing twice. push sends only the runs kept for the database given
and forgets each once the database has it.

import reads every .json file under DIR whose schema is zarvex.result/1 and keys each
run by its run_id (by the SHA-256 of the file when it has none), so importing twice
records nothing twice. It prints the line
  imported N of M runs (K already recorded, F unreadable)
and names each unreadable file (one cut short, say) on stderr. Without --results it
writes to the database of the station in DIR: the one its summary.json names, or
DIR/results.sqlite; else to results.sqlite in the current folder.

Exit status: 0 done (import: every readable record is in the database), 1 the
database could not be read or written, 2 usage.
)";

} // namespace zarvex
