/*
 * Holds the help text of `zarvex run` as one constant raw string, printed as written. It covers
 * the options, the simulated unit, the check made before sending, the exit statuses, the summary
 * line, the JSON record, the transcript format and the event stream's fields.
 */
#include "app/run/run_usage.h"

namespace zarvex {

// The raw string starts right after `R"(`, so the text begins with "Usage:" on its first line and
// ends with the newline before `)"`. No backslash escapes are processed, so "\r" and "\xNN" print
// as typed, and the text must never contain the two characters `)"`, which would end the literal
// early.
const char* const kRunUsageText = R"(Usage: zarvex run SCRIPT [options]

Runs one script against one unit without a window and ends with an exit status
that tells what happened. Relative image paths in the script are taken from the
script's folder; paths on the command line from where zarvex was started.
SCRIPT may be a release bundle (zarvex bundle --help), known by its content: it
is checked completely before anything is sent, unpacked into a private folder
and run from there, with its own settings file unless --settings names one.

Options:
  -p, --port PORT       COM<n> (as the COM map has it), a device path such as
                        /dev/ttyUSB0 or /dev/serial/by-id/... (any symlink),
                        usb:KEY=VALUE[,KEY=VALUE...] (the one device whose serial,
                        vid, pid (hex) and location (by-path link name) match; see
                        zarvex ports), tcp://HOST:PORT (HOST: a name, looked up
                        when the run connects, an IPv4 address, or an IPv6 address
                        in brackets: tcp://[::1]:5000), rfc2217://HOST:PORT for a
                        remote serial port (see below), or sim[:OPTIONS] for the
                        virtual unit in process (no device; see below). Another
                        SCHEME://... is refused (status 2). Without it: a CR to
                        the settings file's COM port, then to COM1 to COM14 in
                        turn until one answers with a prompt (position 25 TRUE
                        skips that search); with --no-probe only the settings
                        file's COM port is opened
      --reconnect SECONDS
                        when the serial port goes away during the run, wait this
                        long for the same unit to come back (a usb: port: the device
                        with the same facts; a path: the same path again), reopen
                        it and carry on (default 15; 0: no wait, the link is lost).
                        A port lost during an image transfer fails that load
  -b, --baud N          any rate the serial device accepts (230400, 921600,
                        3000000, ...); a rate it refuses ends with status 2
                        (default: the settings file's baud rate, else 38400)
      --settings FILE   the positional settings file (default: LoaderDefault.ini in
                        the current folder when there is one, built-in defaults
                        otherwise); its automatic-mode positions are ignored, and
                        the options above override it
      --answer ok|cancel
                        the answer to the script's questions (default: cancel)
      --json FILE       write the result record to FILE ("-": stdout, and then
                        nothing else goes to stdout)
      --junit FILE      write a JUnit XML report for CI servers to FILE, whatever
                        the outcome: a testcase per load and the testcase "run",
                        which fails when the run failed and no failed load says
                        why (no unit, a refused script, ...); each failure's type
                        is the error code (docs/zarvex-junit.xsd describes it)
      --transcript FILE write the session to FILE, one line per event
      --events FILE     write the event stream to FILE as JSON lines, flushed as
                        they happen ("-": stdout, and then nothing else goes to
                        stdout; not together with --json -)
      --results DB      add the run to a results database: an SQLite file, or
                        postgresql://USER@HOST:PORT/DB (see zarvex results --help);
                        a run that went well but is recorded nowhere ends with 1.
                        Its unit-data pools give the values the script's _UD
                        names, taken before anything is sent (pool-empty,
                        pool-unavailable: status 1); without it such a script
                        fails with pool-unavailable, and --port sim gives
                        SIM-NAME-1 instead
      --require-signature PUBFILE
                        run only a release bundle signed by this public key; a
                        plain script, an unsigned bundle or another key's bundle
                        is refused (status 5)
      --progress MODE   auto (default), bar, lines or none; auto is a bar redrawn
                        in place on a terminal and plain lines otherwise
      --waits fixed|prompt
                        how the run waits for the unit. fixed (default): the classic
                        pauses (4 s after an image, or _LP's, then a wait that
                        grows with the image's size). prompt: on as soon as the
                        unit shows its loader prompt after an image's last byte;
                        _LP is then the time after which one CR asks for it, and
                        the overall limit stays; _TC sends the entry command as
                        soon as the probe shows the normal prompt and fails 10 s
                        after it; over TCP no 1 ms sleep between blocks
  -q, --quiet           do not copy the unit's output to stdout
      --no-probe        skip the first check (a CR, then either prompt)
      --keep-going      go on after a failure, as the window does (the run still
                        fails); by default the script ends at its first failure
                        and nothing more is sent to the unit
      --strict          the check before the run refuses warnings too
      --expect-loads N  fail (unexpected-load-count) unless exactly N loads
                        ended ok with at least one byte sent
      --unit-id QUERY   send QUERY once after the probe (after the link opens
                        with --no-probe), before the script; its reply, line
                        ends taken out, is the record's unit.id. A reply that
                        is empty or only prompt characters is no id: the run
                        ends before the script (status 1, unit-id-missing)
  -v, --verbose         notes about the link on stderr (a remote serial port that
                        has never reported CTS set; a device without modem lines,
                        such as a pseudo-terminal, whose CTS is taken as set)
  -h, --help            show this text

The simulated unit: --port sim:version=3.1,start-loader,loader-prompt=>
takes zarvex-unit's options without their dashes, split at commas (unit:
normal-prompt, loader-prompt, entry, version, load-word, loader-mode or
start-loader, echo, rate, baud; faults: silent, only-prompt, close-after,
long-reply, binary-reply, stall-after, slow, flash, stray-prompt). The run goes in virtual time:
waits end at once and a transfer costs bytes x 10 / baud, so the record says
"simulated": true and estimated_duration_s, what the run would take at the
given --baud. sim:realtime runs at the real pace. Everything else (exit status,
record, transcript) is as with a real port: a dry run a pipeline can gate on.

Before anything is sent, the script is checked as zarvex check does: its
findings go to stderr in the checker's format, and an error (with --strict, a
warning) refuses the run (status 1, check-failed). A load header and its image
go out only after the unit has shown its loader prompt; a unit that shows its
normal prompt fails the load with not-in-loader-mode before any byte of the
header (unless the settings make both prompts the same character). A script or
settings file must be a regular file;
reading ends at a physical line over 64 KiB or a file over 1 MiB. --json and
--events are taken before any other option is judged, so a command line that is
not understood still writes them.
A remote serial port: --port rfc2217://HOST:PORT (HOST a name, an IPv4 address or
an IPv6 address in brackets) reaches a serial port that ser2net or another access
server exports with the Telnet COM-PORT-OPTION (RFC 2217). The far end's baud rate,
data bits, parity, stop bits, flow control, DTR and RTS are set from the settings
in force; every 0xFF is escaped both ways, so an image of any bytes arrives intact.
A setting the far end does not confirm within 1.5 s is named once on stderr and the
run goes on; a server that refuses the COM-PORT-OPTION, or a TCP port that speaks
no Telnet, is exit 3. A far end that has never reported CTS set is taken as a port
without modem lines (CTS set; a note under -v). The negotiation goes to the
transcript as EV lines and to the events as link-note. --reconnect applies: a
dropped connection is made again to the same address. A ser2net (4.x, Debian
12) configuration that exports /dev/ttyUSB0 on port 3333, as the tests run it
(ser2net -n -c ser2net.yaml; Zarvex sets the baud rate, 9600 is only the start):
  connection: &rack3
      accepter: telnet(rfc2217),tcp,3333
      enable: on
      options:
        kickolduser: true
      connector: serialdev,/dev/ttyUSB0,9600n81,local

Exit status:
  0    the script ran to its end or to _FI, and nothing failed
  1    the run failed: a failure that the core detects (an image that could
       not be opened, an upload cancelled or incomplete, no prompt after an
       image, a unit not in loader mode, a _QC without an answer); the
       record's error_code says which; the check before the run refused the
       script; --expect-loads was not met; the reply to --unit-id gave no id.
       A _DM message never fails a run
  2    usage: a command line that is not understood; a script or settings file
       that cannot be read; a baud rate the device refuses
  3    no unit: the port does not exist, is busy or is not a serial port (such
       as /dev/null); no port or more than one matches a usb: port; the probe got no prompt; the TCP connection could
       not be made; a remote serial port's server refuses the COM-PORT-OPTION or
       speaks no Telnet
  4    the link was lost during the run and not recovered: a serial port or a
       remote serial port (rfc2217://) that did not come back within
       --reconnect seconds, a TCP connection that dropped and could not be made
       again at the one silent try
  5    refused: a release bundle failed its check (the message names the first
       fault); nothing was sent to the unit
  130  stopped by SIGINT; 143 by SIGTERM. A second signal ends the waits at
       once; the record, the events' last line and the JUnit file are still
       written

The run ends with one summary line on stderr, for example
  zarvex: ok: 1 load, 51200 bytes in 13.8 s
  zarvex: ok: 0 loads (no image was loaded)
  zarvex: failed (exit 1): load.sld:7: Error! Unable to open file fw.bin. Cannot upload file.

The JSON record ("schema": "zarvex.result/1"), written whatever the outcome:
  schema, run_id (a UUID made when the run starts), result (ok, failed,
  no-unit, link-lost, interrupted, usage, refused), exit_code, error_code (the failure's
  code, as zarvex(1) lists them; null when ok), zarvex_version, started_at,
  ended_at (ISO 8601, UTC, milliseconds, Z),
  duration_s, simulated (true for --port sim), waits (fixed or prompt), estimated_duration_s (sim: the
  run at the line's pace, in seconds; null otherwise),
  script {path (absolute), sha256},
  bundle: null for a plain script; for a release bundle {path, sha256 (of the
    bundle file), label, signed, signature_verified (checked against the key of
    --require-signature), key_fingerprint (the manifest's signed_by, or null)},
  link {kind "serial", port (as given), device (resolved path), baud}
    or {kind "tcp", host (as given, an IPv6 address without brackets), port}
    or {kind "rfc2217", host, port, baud} or {kind "sim", port, baud}; null
    when no link was chosen,
  unit {id: the reply to --unit-id, or null; last_reply: the last _QC reply, or
    null; queries: every query sent to the unit {query, reply, at}},
  loads: one entry per _LD {raw (true for a send without a load header), file,
    sha256, size, checksum (the header's hex text), address, version, header
    (the line sent, without its line end), bytes_sent, seconds, bytes_per_s (a
    byte counts as sent once it has left the machine: over TCP, once the
    socket's send queue no longer holds it),
    result (ok, failed, cancelled, file-error), error_code (null when ok),
    message (the first error, or null)},
  messages: every message shown {at, level (error or info), text},
  questions {text, answer (ok, cancel, yes or no)},
  reconnects: one entry per serial port that came back {at, after_s (seconds
    waited), device (the device opened again, or the rfc2217:// address)};
    [] when none,
  transcript (absolute path, or null),
  error (the summary line's reason, or null when the run succeeded),
  error_at {file, line, command}: where in the script the run failed; null when
    ok or when the failure has no place in the script.

The transcript has one line per event, flushed as it happens:
  2026-12-12T19:05:38.123Z TX LOADR\r\n
  2026-12-12T19:05:38.410Z RX Loader mode\r\n>
  2026-12-12T19:05:41.020Z EV load header sent
  2026-12-12T19:05:41.300Z EV block 3/11 2000 bytes
Bytes outside printable ASCII are written as \r, \n, \\ and \xNN; received text
is split at line ends or after 50 ms of quiet; image bytes are summarised per
block, never dumped.

The event stream (--events, "schema": "zarvex.event/1") has one JSON object a
line, each with t (UTC, milliseconds, Z) and event; the first is run-started,
the last run-ended, whatever the outcome:
  run-started {schema, run_id, script, link (the --port text, or null), waits},
  line {file, line, text}, tx and rx {text, escaped as in the transcript},
  message {level, text}, question {text, answer}, query {query, reply; for
  the --unit-id query also unit_id, null when the reply gave none},
  status {text},
  load-started {raw, file, size, checksum, address, version},
  load-progress {bytes_sent, size, block, blocks, sent} after every block,
  load-ended {result, bytes_sent, error_code, message},
  link-lost {device, reason}, link-back {device, after_s},
  link-note {device, text}: a step of a remote serial port's negotiation,
  run-ended {result, exit_code, error_code, error, error_at} as in the record;
  also script-started {file}, header-sent {header}, transfer-started {size,
  blocks}, transfer-ended, link-waiting {seconds} and failure {error_code,
  message}. Fields may be added; none changes its meaning.
)";

} // namespace zarvex
