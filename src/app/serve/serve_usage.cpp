/*
 * Holds the help text that serveCommand prints on stdout for -h or --help before it exits with 0.
 */
#include "app/serve/serve_options.h"

namespace zarvex {

// The text restates rules that are enforced in other code: the default database and listen
// address, the rule that a non-loopback address needs a token, the owner-only permission and
// first-line rule for the token file, the refusal of --token, and the exit statuses 0, 1 and 2. A
// change to any of those rules has to be made here as well.
const char* const kServeUsageText =
    R"(Usage: zarvex serve [--results DB] [--listen HOST:PORT] [--token-file F]
                    [--runs-root DIR]...

Serves the line's page over HTTP from the results database that the stations write:
every station live (its slots' phases, units, progress and error codes), the runs with
filters, one run's record, one unit's runs across stations, yields and failures, and
/metrics for Prometheus. It only reads; it runs until SIGINT or SIGTERM.

Options:
      --results DB      an SQLite file (default: results.sqlite in the current folder)
                        or postgresql://USER@HOST:PORT/DB, as zarvex results takes it
      --listen HOST:PORT  where to listen (default: 127.0.0.1:8717); HOST an IPv4
                        address, [IPv6] or a name; port 0 takes a free port
      --token-file F    every request must carry the token on F's first line
                        (Authorization: Bearer TOKEN, or ?token=TOKEN once, which sets
                        a cookie); F may be read by its owner alone. Needed for any
                        address but a loopback one. A token is never taken on the
                        command line.
      --runs-root DIR   show a run's transcript when its files lie under DIR (links
                        out of DIR are not followed); may be given more than once
  -h, --help            show this text

When it listens it prints on stderr: zarvex serve: http://HOST:PORT/

Pages: /  /runs  /runs.csv  /runs/RUN_ID  /units/UNIT_ID  /yield  /metrics
API:   /api/stations  /api/runs  /api/runs/RUN_ID  /api/units/UNIT_ID
       /api/yield?by=day|station|script  /api/failures   (schema zarvex.fleet/1)

Exit status: 0 stopped by a signal, 1 the address cannot be listened on, 2 usage.
)";

} // namespace zarvex
