/*
 * Holds the usage text and turns the command-line words, program name excluded, into RunOptions.
 * It stops at the first word it cannot take and returns that word's message together with the
 * options read up to then. Flags may repeat, and with more than one --answer the last value is the
 * one in force.
 */
#include "app/loader/options.h"

namespace zarvex {

// A raw string literal, so its line breaks and spacing print as written; of the words it shows,
// parseOptions here takes only the four listed under Options.
const char* const kUsageText = R"(Usage: zarvex [options]
       zarvex run SCRIPT [options]   (one script for a pipeline; see zarvex run --help)
       zarvex ports [--json] [--probe] [--baud N]   (the serial devices; see zarvex ports --help)
       zarvex check SCRIPT... [options] (what a run of each script would meet, without a unit;
                                     see zarvex check --help)
       zarvex station SCRIPT --slot NAME=PORT ...   (many units at once; see zarvex station --help)
       zarvex results [options]      (the runs recorded; see zarvex results --help)
       zarvex bundle create|keygen|verify ...   (release bundles; see zarvex bundle --help)
       zarvex serve [options]        (the line's page in a browser; see zarvex serve --help)

Zarvex loads firmware images into a unit over a serial line or TCP. It reads
LoaderDefault.ini in the current directory at start; in automatic mode it runs the
script named there at once and ends when the script has ended.

Options:
  --headless            no window, even where a display is available
  --answer ok|cancel    how a headless run answers the questions of a script:
                        OK/Cancel questions get the given answer (Cancel when the
                        option is not given); Yes/No questions are answered Yes
                        only with --answer ok
  --help                show this text and end
  --version             print the version and end

Without a display, or with --headless, Zarvex shows no window: message texts, status
texts and questions go to stderr, what the unit sends goes to stdout. Ctrl-C asks a
running script to stop; a second Ctrl-C in the same run ends the program at once.
SIGTERM or SIGHUP stops the run and ends the program at once, with status 128 + the
signal's number. Headless with automatic mode off, or without
LoaderDefault.ini, there is nothing to run: the program says so and ends with status 2.

Serial ports are COM1 to COM16: COM1-4 are /dev/ttyS0-3, COM5-10 /dev/ttyUSB0-5 and
COM11-16 /dev/ttyACM0-5. ZARVEX_COM<n>=DEVICE puts COM n on another device (or, as
usb:serial=..., on the one device with those USB facts), and an empty value takes COM n
away. A serial port that goes away during a script is waited for up to 15 s. The exit status is 0 after every run; a command line
that is not understood ends with status 2.
)";

namespace {

// The value is quoted so that an empty one, as from --answer=, still shows as ''.
std::string answerError(const std::string& value) {
    return "--answer takes ok or cancel, not '" + value + "'";
}

} // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    RunOptions& o = parsed.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--answer" || arg.rfind("--answer=", 0) == 0) {
            std::string value;
            // substr(9) drops the nine characters of --answer=, so --answer=ok gives ok.
            if (arg != "--answer")
                value = arg.substr(9);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                return {o, "--answer needs a value: ok or cancel"};
            // Only lower-case ok and cancel pass; OK or Cancel is refused.
            if (value != "ok" && value != "cancel")
                return {o, answerError(value)};
            o.answerOk = value == "ok";
        } else {
            // Any other word, a plain one included, ends the parse; o keeps what came before it.
            return {o, "unknown option '" + arg + "'"};
        }
    }
    return parsed;
}

} // namespace zarvex
