#include "app/results/results_command.h"

namespace zarvex {

const char* const kResultsUsageText = R"(Usage: zarvex results [--results DB] [--since DATE] [--serial S]
                      [--format table|csv|json]
       zarvex results push --results postgresql://USER@HOST:PORT/DB [--from FILE]

Lists the runs a results database holds, oldest first, or sends runs that were kept
locally while a PostgreSQL server could not be reached.

Options:
      --results DB      an SQLite file (default: results.sqlite in the current
                        folder), or postgresql://USER@HOST:PORT/DB; HOST may be a
                        socket folder (%2Frun%2Fpostgresql or ?host=/run/postgresql),
                        and ?sslmode=... is honoured. A password never goes in the
                        URL: libpq takes it from PGPASSWORD, ~/.pgpass or PGSERVICE
      --since DATE      only runs that started at DATE or later (2026-12-12 or
                        2026-12-12T08:00:00Z; UTC)
      --serial S        only runs of the unit with USB serial number S
      --format F        table (default), csv, or json (on stdout)
      --from FILE       push: the SQLite file to send (default: the local file of
                        kept runs, ~/.local/share/zarvex/unsent.sqlite)
  -h, --help            show this text

Each run is sent once: a run already in the database is left as it is, so pushing
twice writes nothing twice.

Exit status: 0 done, 1 the database could not be read or written, 2 usage.
)";

} // namespace zarvex
