/*
 * Holds the help text of `zarvex pool`: the form of each subcommand, the three states a value
 * passes through and when it may leave one, the rules of create, add, status and list, and the
 * meaning of exit statuses 0, 1 and 2. It is only text. Every check it describes is made by other
 * code, so a rule changed there needs the same change here.
 */
#include "app/pool/pool_command.h"

namespace zarvex {

// The limits it states for create match the checks of readNumberRange, ValuePattern::read, readMac
// and readImportFile: at most 10,000,000 generated values, one conversion with an exact
// zero-padded width, six two-digit hex bytes for a MAC, and the import file's skipping and
// trimming. The line numbers readImportFile keeps are what lets a value seen twice be named by
// both lines. A raw string literal, so its lines and indentation print exactly as written.
const char* const kPoolUsageText =
    R"(Usage: zarvex pool create NAME --range FIRST..LAST [--pattern PAT] [--warn-below N] [--results DB]
       zarvex pool create NAME --mac FIRST --count N [--warn-below N] [--results DB]
       zarvex pool create NAME --import FILE [--secret] [--warn-below N] [--results DB]
       zarvex pool add NAME FILE [--results DB]
       zarvex pool status [NAME] [--format table|json] [--results DB]
       zarvex pool list NAME --state free|taken|sent [--format table|json] [--results DB]
       zarvex pool set NAME --warn-below N [--results DB]
       zarvex pool release NAME --run RUN_ID [--results DB]
       zarvex pool burn NAME --run RUN_ID [--results DB]

Unit-data pools hand each unit values no other unit gets (serial numbers, MAC
addresses, keys), from the results database shared by every station of a line.
A value is free, taken (by a run, station and slot), or sent (the run's record
says it went to the unit); a taken value goes back to free only when its run
ended by itself and its record says it was never sent. Nothing is freed by a
timer: a run killed hard leaves its values taken until `zarvex results import`
settles them from its record, or a person releases (back to free) or burns
(spent) them.

create makes a pool and all its values in one go, or nothing:
      --range FIRST..LAST  the decimal numbers FIRST to LAST, each written through
                        --pattern PAT (default %d): %d, %0Nd, %X, %x or %0NX once,
                        and %% for a percent sign; a width N is exact, so a range
                        whose last value needs more digits is refused
      --mac FIRST --count N  N consecutive MAC addresses from FIRST
                        (00:1B:C5:00:00:00), carried across bytes; a range that
                        overlaps another MAC pool is refused
      --import FILE     one value a line; blank lines and # comments are
                        skipped, spaces around a value dropped; a value twice is
                        refused with both line numbers
      --secret          the imported values are never printed, and a run's record
                        keeps an HMAC of them, not the value
      --warn-below N    the pool shows as low on the station's board when fewer
                        than N values are free (0: never)
add appends the values of FILE to an imported pool under the same rules.
status shows each pool's counts per state and warning level, and the values runs
took and never settled, with run id, station, slot and age. list prints the
values of one state (a secret pool's are not listed).

Options:
      --results DB      an SQLite file (default: results.sqlite in the current
                        folder), or postgresql://USER@HOST:PORT/DB
      --format F        status and list: table (default) or json
  -h, --help            show this text

Pool names are letters, digits, - and _. Exit status: 0 done, 1 the database
could not be read or written (or release/burn found nothing to change), 2 the
command or its input was refused, and nothing was changed.
)";

} // namespace zarvex
