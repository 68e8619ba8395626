#include "app/results/results_command.h"

namespace zarvex {

const char* const kResultsUsageText = R"(Usage: zarvex results [--results DB] [--since DATE] [--serial S]
                      [--unit ID] [--label TEXT] [--format table|csv|json]
       zarvex results push --results postgresql://USER@HOST:PORT/DB [--from FILE]
       zarvex results import DIR [--results DB]
       zarvex results migrate --results DB

Lists the runs a results database holds, oldest first; sends runs that were kept
locally while a PostgreSQL server could not be reached; records the runs whose
records lie in DIR (a station's output folder, or any folder of zarvex run records,
searched through) and that the database does not hold yet; or brings a database to
schema version 2 (the columns unit_id, bundle_sha256 and bundle_label) and adds the
tables in which stations report live (zarvex_stations, zarvex_station_slots); run it
as the owner of the tables.

Options:
      --results DB      an SQLite file (default: results.sqlite in the current
                        folder), or postgresql://USER@HOST:PORT/DB; HOST may be a
                        socket folder (%2Frun%2Fpostgresql or ?host=/run/postgresql),
                        and ?sslmode=... is honoured. A password never goes in the
                        URL: libpq takes it from PGPASSWORD, ~/.pgpass or PGSERVICE
      --since DATE      only runs that started at DATE or later (2026-12-12 or
                        2026-12-12T08:00:00Z; UTC)
      --serial S        only runs of the unit with USB serial number S
      --unit ID         only runs of the unit whose id (zarvex run --unit-id) is ID
      --label TEXT      only runs of release bundles labelled TEXT
      --format F        table (default), csv, or json (on stdout)
      --from FILE       push: the SQLite file to send (default: the local file of
                        kept runs, ~/.local/share/zarvex/unsent.sqlite)
  -h, --help            show this text

Each run is sent once: a run already in the database is left as it is, so pushing
twice writes nothing twice.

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
