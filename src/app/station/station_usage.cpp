/*
 * Holds the station's --help text and the first step both station front ends take with a parsed
 * command line. answeredCommandLine() returns an exit status when the process should end at once,
 * and no value when the station should go on to run. The statuses it returns (0 for help, 2 for a
 * command line not understood) are the ones the usage text lists.
 */
#include "app/station/station_options.h"

#include <iostream>

namespace zarvex {

// A raw string literal, printed unchanged and ending in a newline. Its words describe options that
// are parsed and checked elsewhere, so a change to an option's behaviour calls for a change here
// too.
const char* const kStationUsageText = R"(Usage: zarvex station SCRIPT --slot NAME=PORT [--slot ...] [options]

Runs one script on many units at once: each slot is one unit on one port, and each
unit runs as its own `zarvex run`, so that one unit's fault never touches another.

Options:
      --slot NAME=PORT  a slot: its name (letters, digits, - _ .) and its port in
                        any form zarvex run takes (COM<n>, a device path,
                        tcp://HOST:PORT, tcp://[IPV6]:PORT, rfc2217://HOST:PORT,
                        ...); a port that zarvex run would refuse stops the
                        station (status 2)
      --slots-from FILE the slots as "NAME PORT" lines ('#' starts a comment),
                        instead of --slot
      --jobs N          run at most N units at once (default: all)
      --out DIR         where the results go (default: station-YYYYmmdd-HHMMSS):
                        DIR/NAME/result.json, DIR/NAME/transcript.txt,
                        DIR/NAME/events.jsonl and DIR/NAME/stderr.txt per
                        slot, DIR/summary.json and
                        DIR/summary.csv (written from the start); in --loop the
                        files of earlier units of a slot are kept as result.<n>.json
                        and so on. A DIR that an earlier station left is taken
                        over: the runs it did not record are imported first (as
                        zarvex results import does), its files are kept under the
                        next numbers, and nothing is overwritten
      --results DB      the results database: an SQLite file (default:
                        DIR/results.sqlite) or postgresql://USER@HOST:PORT/DB
                        (see zarvex results --help); a run that cannot reach the
                        server is kept locally for zarvex results push
      --station NAME    the station's name in the database (default: the host name)
      --junit FILE      the station's JUnit XML report for CI servers: one
                        testcase per unit (SLOT, or SLOT #N in --loop), failing
                        when its run failed, with the error code as the failure's
                        type and the transcript's path; a slot whose unit never
                        ran fails as not-run; written after every unit. The runs
                        write none of their own
      --loop            production: after a unit, wait until it is taken away (its
                        port disappears; over TCP, connections are refused) and a
                        new one is attached, then run again, until Ctrl-C. On an
                        rfc2217:// port, whose server takes connections with or
                        without a unit, a unit is there while the probe (a CR,
                        then either prompt) is answered
      --window          the board in a window, shown by zarvex-windows (needs a
                        display: DISPLAY or WAYLAND_DISPLAY; else status 2): a
                        tile per slot with its phase, the load's rate and time
                        left, OK or FAILED with the error code and message, and
                        the counts of units done, ok and failed. Its Stop is
                        Ctrl-C; closing the window is Stop pressed twice. The
                        station keeps it: its runs never get it
  -h, --help            show this text

Every other option is one of zarvex run (--baud, --answer, --settings, --no-probe,
--waits, ...) and goes to each unit's run; the station sets --port, --json,
--transcript, --events, --progress and -q itself, keeps --junit for its own report,
and follows each run's phase in its events file.

The screen: on a terminal one row per slot redrawn in place (slot, unit id, port,
phase, rate, result, error code; in --loop also the units done and failed; a long
port keeps its end); otherwise one line per change of phase and one the moment a
slot fails ("a /dev/ttyUSB0: failing, no-response"), each line of stderr
starting with the UTC time (2026-12-13T08:00:01Z). The phases: waiting, probing,
entering loader (until a _TC has gone well or a load has ended), loader, loading
n %, waiting for prompt, done; in --loop also: take the unit away, waiting for a
unit. At the end a table of every unit: slot, unit id, port, result, image,
bytes, seconds, message. The unit id is the reply to zarvex run's
--unit-id query, shown as soon as the run has it.

Ctrl-C lets the units in progress finish and starts no more; a second Ctrl-C stops
them all (each ends its run as zarvex run does on SIGINT). SIGTERM stops them all.
The results are written in every case.

Exit status:
  0    every unit succeeded
  1    a unit failed, did not run, or could not be recorded
  2    usage: a command line that is not understood, a slots file that cannot be
       read, an output folder that cannot be made, --window without a display
  5    the release bundle is refused (it is checked once, before any unit starts,
       with the --require-signature rule the runs get)
)";

std::optional<int> answeredCommandLine(const ParsedStationOptions& parsed) {
    // Help wins over an error: when the parse set help, the usage is printed and 0 is returned
    // even if an error is also set.
    if (parsed.options.help) {
        // Usage goes to stdout rather than stderr, so it can be piped or paged.
        std::cout << kStationUsageText;
        return 0;
    }
    if (!parsed.error.empty()) {
        // The message goes to stderr with a pointer to --help, and endl flushes it at once.
        std::cerr << "zarvex station: " << parsed.error << "\nTry 'zarvex station --help'." << std::endl;
        return 2;
    }
    // No value means the caller goes on to run the station.
    return std::nullopt;
}

} // namespace zarvex
