/*
 * Holds the help text that portsCommand prints for -h or --help, before any port is listed or
 * probed. It documents the options, the usb: selectors that pick a device for zarvex run, and each
 * JSON field.
 */
#include "app/ports/ports_command.h"

namespace zarvex {

// The JSON field list is written by hand. Its keys, null cases and 200-byte reply limit must stay
// in step with portJson, probeJson and kReplyKept, and the default rate with PortsOptions::baud.
const char* const kPortsUsageText = R"(Usage: zarvex ports [--json] [--probe] [--baud N]

Lists every serial device of this computer: its device path, its COM number under the
current COM map (and the ZARVEX_COM<n> variable that set it), its /dev/serial/by-id and
/dev/serial/by-path links, the USB vendor and product id, serial number, manufacturer and
product text where the device has them, and whether another program holds it. Nothing
is written to any device unless --probe is given.

Options:
      --json      print the list as JSON on stdout (fields below)
      --probe     send a CR to each free port and show which answered with which
                  prompt (# or >)
  -b, --baud N    the rate of the probe (default 38400)
  -h, --help      show this text

Pick one of these devices for zarvex run with --port usb:KEY=VALUE[,KEY=VALUE...]:
  serial=TEXT     the serial number
  vid=HEX pid=HEX the USB vendor and product id
  location=NAME   the by-path link name (the USB position), e.g.
                  location=pci-0000:00:14.0-usb-0:2:1.0-port0
The same text works as the value of ZARVEX_COM<n>.

The JSON ("schema": "zarvex.ports/1"): {"schema", "ports": [...]}, one object a port:
  device        the device path (symlinks resolved)
  com           the COM number that maps to it, or null
  com_variable  "ZARVEX_COM<n>" when that variable made the mapping, or null
  by_id         the /dev/serial/by-id links to it (full paths; may be empty)
  by_path       the /dev/serial/by-path links to it
  vid, pid      the USB ids as four lower-case hex digits, or null
  serial, manufacturer, product
                the USB texts, or null
  accessible    this user may open it
  busy          another program holds it
  probe         null without --probe (or for a port that is not free); else
                {answered (true or false), prompt ("#", ">" or null), reply (what
                came back, up to 200 bytes)}

Exit status: 0, or 2 for a command line that is not understood.
)";

} // namespace zarvex
