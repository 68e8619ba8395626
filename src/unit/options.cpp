/*
 * Turns the tool's command-line words into an Options value, and throws UsageError with a message
 * naming the option for anything it cannot use. parseOptionWords moves an Arguments cursor over
 * the words and offers each option to the link, unit, fault and run groups in turn; the first
 * group that knows the option takes it and its value, and the parse helpers check the value's form
 * and range. Rules that involve more than one option are checked after the loop, which also gives
 * the UnitConfig its final echo, history and image-keeping settings. A repeated option overwrites
 * the earlier one.
 */
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zarvex::unit {

// A raw string literal, so its quotes and backslashes appear exactly as written.
const char* const kUsage = R"(Usage: zarvex-unit [options]

A virtual unit that speaks the loader's line protocol on one link at a time.

Link:
  --pty                 serve a new pseudo-terminal (default); prints "PTY <slave path>" first
  --link PATH           with --pty: also make the symlink PATH -> slave (removed at exit)
  --tcp PORT            listen on TCP port PORT instead (0 picks a port); prints "TCP <port>" first
  --listen-host ADDR    with --tcp: the IPv4 or IPv6 address to listen on, such as ::1 (default
                        127.0.0.1); a name is not looked up
  --echo on|off         echo command bytes (default: on for --pty, off for --tcp)
  --rate BYTES_PER_SEC  take bytes from the link no faster than this, holding the sender back
  --baud N              the same as --rate N/10 (8N1)
  --reenumerate MS      with --pty: on entering loader mode, close the terminal (the --link
                        path goes with it), as a USB unit that restarts does, and after MS
                        milliseconds serve a new one under the same link path, already in
                        loader mode; the new terminal greets whoever opens it with the prompt

Unit:
  --normal-prompt C     prompt outside loader mode (default #)
  --loader-prompt C     prompt in loader mode (default >)
  --entry WORD          line that enters loader mode (default LOADR)
  --version TEXT        answer to a line that begins with VER (default 2.06)
  --load-word WORD      first word of a load header (default LF)
  --loader-mode         start in loader mode (also --start-loader)

Faults:
  --silent              never answer and never echo
  --only-prompt C       answer every line with just C; no echo, no mode change, no loads
  --close-after N       close the link after taking N bytes of it (then serve the next link)
  --long-reply N        answer every line with N printable filler bytes before the prompt
  --binary-reply        answer every line with all byte values and escape sequences
  --stall-after N       stop taking bytes after N bytes of a link
  --slow MS             send every answer and echo MS milliseconds late
  --flash MS            take MS milliseconds to write an image to flash: its answer ("OK"
                        and the prompt) comes that long after its last byte, and whatever
                        the unit answers meanwhile comes after it
  --stray-prompt N      show the prompt once during each image, after N of its bytes

Run:
  --log FILE            write the JSON event log to FILE, one object a line ("-": stdout, after
                        the first line); no log by default
  --exit-after-image    exit 0 when the link that brought the first image ends (the loader
                        still gets its prompt after the upload)
  --timeout SEC         exit with status 3 after SEC seconds, so a test can never hang on it
  --help                show this text

Protocol: every CR ends a line (an LF after it is ignored); the answer is CR LF, the output and
CR LF if there is any, then the prompt. In loader mode "<word> <address> <size> <checksum-hex>
<version>" makes the unit take exactly <size> raw bytes and answer "OK" or "CHECKSUM ERROR";
a malformed header gets "BAD HEADER", an overlong line "LINE TOO LONG".

Log events: listen, connect, disconnect, reenumerate, line, mode, header, bad-header, image (verdict ok, bad or
incomplete, with the 16-bit sum and an FNV-1a 64 hash), stray-prompt, answer (with --flash: an image's
answer goes out), close, stall, exit.

SIGINT, SIGTERM and SIGHUP exit with status 0; a link that cannot be set up exits with status 1;
bad options exit with status 2.
)";

namespace {

// The words of the command line, one option after another.
class Arguments {
public:
    // Holds a reference, so the word vector passed to parseOptionWords must outlive the cursor.
    explicit Arguments(const std::vector<std::string>& words) : words_(words) {}

    // The cursor starts at size_t(-1), so the first call wraps it to 0 and lands on the first
    // word; an empty word list gives false at once.
    bool next() { return ++at_ < words_.size(); }
    std::string_view option() const { return words_[at_]; }
    // The word after the current option, which it takes.
    std::string value() {
        // The value is taken whatever it looks like, so in '--log --help' the path is '--help'.
        // The cursor moves past the value, so the next call to next() skips it.
        if (at_ + 1 >= words_.size()) {
            throw UsageError{std::string(option()) + " needs a value"};
        }
        return words_[++at_];
    }

private:
    const std::vector<std::string>& words_;
    std::size_t at_ = std::size_t(-1);
};

// Accepts only the digits 0-9, with no sign or blank, so '-1', '+5' and '' all get the
// whole-number message, and '0080' gives 80. Checking against max after every digit keeps v from
// overflowing, because every max passed here is at most 2^40. Example: with max 65535, '70000'
// fails at its fifth digit.
long long parseWhole(std::string_view opt, std::string_view text, long long min, long long max) {
    long long v = 0;
    bool any = false;
    for (char c : text) {
        if (c < '0' || c > '9') {
            any = false;
            break;
        }
        any = true;
        v = v * 10 + (c - '0');
        if (v > max) {
            throw UsageError{std::string(opt) + ": " + std::string(text) + " is larger than " +
                             std::to_string(max)};
        }
    }
    if (!any) {
        throw UsageError{std::string(opt) + ": expected a whole number, got '" + std::string(text) + "'"};
    }
    // min is checked only after all the digits are read, since part of a number is never larger
    // than the whole.
    if (v < min) {
        throw UsageError{std::string(opt) + ": " + std::string(text) + " is smaller than " +
                         std::to_string(min)};
    }
    return v;
}

double parsePositive(std::string_view opt, const std::string& text, double max) {
    char* end = nullptr;
    // errno is cleared first because strtod only sets it on a range error and never clears it.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // strtod must use up the whole text, so '5x' fails, and isfinite refuses 'inf' and 'nan'; zero
    // and negative values fail v <= 0.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v <= 0 || v > max) {
        throw UsageError{std::string(opt) + ": expected a number above 0 and at most " +
                         std::to_string(static_cast<long long>(max)) + ", got '" + text + "'"};
    }
    return v;
}

char parseChar(std::string_view opt, std::string_view text) {
    if (text.size() != 1) {
        throw UsageError{std::string(opt) + ": expected exactly one character, got '" + std::string(text) +
                         "'"};
    }
    return text[0];
}

std::string parsePath(std::string_view opt, std::string path) {
    if (path.empty()) {
        throw UsageError{std::string(opt) + ": the path is empty"};
    }
    return path;
}

// Each group below takes the options it knows and answers false to any other.

bool takeLinkOption(std::string_view opt, Arguments& args, Options& o) {
    if (opt == "--pty") {
        o.ptyAsked = true;
    } else if (opt == "--link") {
        o.linkPath = parsePath(opt, args.value());
    } else if (opt == "--tcp") {
        o.tcp = true;
        // Port 0 is allowed; as the usage text says, it picks a port.
        o.port = static_cast<int>(parseWhole(opt, args.value(), 0, 65535));
    } else if (opt == "--listen-host") {
        o.listenHost = args.value();
        // The flag lets parseOptionWords refuse --listen-host without --tcp even when the given
        // address is the default one.
        o.listenHostGiven = true;
    } else if (opt == "--echo") {
        const std::string v = args.value();
        if (v != "on" && v != "off") {
            throw UsageError{"--echo: expected on or off, got '" + v + "'"};
        }
        // Kept in an optional, so that parseOptionWords can tell 'not given' from 'off' and choose
        // the default from the link kind.
        o.echo = v == "on";
    } else if (opt == "--rate") {
        o.rate = parsePositive(opt, args.value(), 1e9);
    } else if (opt == "--baud") {
        // At 8N1 a byte takes 10 bit times, so 115200 baud becomes 11520 bytes per second. The cap
        // of 1e10 before the division matches --rate's 1e9 after it. Both options write rate, so
        // the later one wins.
        o.rate = parsePositive(opt, args.value(), 1e10) / 10.0;
    } else if (opt == "--reenumerate") {
        // The default of -1 means no re-enumeration, so 0 is a real value: come back at once.
        o.reenumerateMs = parseWhole(opt, args.value(), 0, 3600000);
    } else {
        return false;
    }
    return true;
}

bool takeUnitOption(std::string_view opt, Arguments& args, UnitConfig& c) {
    if (opt == "--normal-prompt") {
        c.normalPrompt = parseChar(opt, args.value());
    } else if (opt == "--loader-prompt") {
        c.loaderPrompt = parseChar(opt, args.value());
    } else if (opt == "--entry") {
        c.entryCommand = args.value();
    } else if (opt == "--version") {
        // This sets the unit's answer to a VER line; it says nothing about this tool's own
        // version.
        c.versionText = args.value();
    } else if (opt == "--load-word") {
        c.loadWord = args.value();
    } else if (opt == "--loader-mode" || opt == "--start-loader") {
        c.startInLoaderMode = true;
    } else {
        return false;
    }
    return true;
}

bool takeFaultOption(std::string_view opt, Arguments& args, Options& o) {
    if (opt == "--silent") {
        o.config.silent = true;
    } else if (opt == "--only-prompt") {
        o.config.onlyPrompt = parseChar(opt, args.value());
    } else if (opt == "--close-after") {
        // 0 makes the model ask to close as soon as a link connects, because connected() checks
        // the limit before any byte is taken.
        o.config.closeAfterBytes = static_cast<long>(parseWhole(opt, args.value(), 0, 1ll << 40));
    } else if (opt == "--long-reply") {
        // The cap of 256 << 20 bytes bounds the filler that appendAnswer builds in memory for
        // every line.
        o.config.longReplyBytes = static_cast<std::size_t>(parseWhole(opt, args.value(), 0, 256ll << 20));
    } else if (opt == "--binary-reply") {
        o.config.binaryReply = true;
    } else if (opt == "--stall-after") {
        // Stored in Options rather than UnitConfig: the model has no stall field, so the stall,
        // --slow and --flash are all left to the host side.
        o.stallAfter = parseWhole(opt, args.value(), 0, 1ll << 40);
    } else if (opt == "--slow") {
        o.slowMs = parseWhole(opt, args.value(), 0, 600000);
    } else if (opt == "--flash") {
        o.flashMs = parseWhole(opt, args.value(), 0, 600000);
    } else if (opt == "--stray-prompt") {
        o.config.strayPromptAfter = parseWhole(opt, args.value(), 0, 1ll << 40);
    } else {
        return false;
    }
    return true;
}

bool takeRunOption(std::string_view opt, Arguments& args, Options& o) {
    if (opt == "--log") {
        o.logPath = parsePath(opt, args.value());
    } else if (opt == "--exit-after-image") {
        o.exitAfterImage = true;
    } else if (opt == "--timeout") {
        // Fractions of a second are allowed; the default of 0 in Options means no timeout and
        // cannot be given here.
        o.timeout = parsePositive(opt, args.value(), 1e6);
    } else {
        return false;
    }
    return true;
}

} // namespace

Options parseOptions(int argc, char** argv) {
    // argv[0], the program's name, is skipped. min(argc, 1) makes argc 0 give an empty word list
    // instead of starting past the end.
    return parseOptionWords(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}

Options parseOptionWords(const std::vector<std::string>& words) {
    Options o;
    Arguments args(words);
    while (args.next()) {
        const std::string_view opt = args.option();
        // Returning here skips every later word and the cross-option checks, so '--tcp --pty
        // --help' shows the help. An unknown option before --help still throws.
        if (opt == "--help" || opt == "-h") {
            o.help = true;
            return o;
        }
        // No option name appears in two groups, so the order of this chain only decides how many
        // comparisons are made.
        if (!takeLinkOption(opt, args, o) && !takeUnitOption(opt, args, o.config) &&
            !takeFaultOption(opt, args, o) && !takeRunOption(opt, args, o)) {
            throw UsageError{"unknown option '" + std::string(opt) + "' (see --help)"};
        }
    }
    if (o.ptyAsked && o.tcp) {
        throw UsageError{"--pty and --tcp exclude each other"};
    }
    if (!o.tcp && o.listenHostGiven) {
        throw UsageError{"--listen-host needs --tcp"};
    }
    if (o.tcp && !o.linkPath.empty()) {
        throw UsageError{"--link needs --pty"};
    }
    // reenumerateMs stays -1 unless --reenumerate was given, so >= 0 means that it was.
    if (o.tcp && o.reenumerateMs >= 0) {
        throw UsageError{"--reenumerate needs --pty"};
    }
    o.config.echo = o.echo.value_or(!o.tcp);
    // The tool streams its log; it keeps no history and no image bytes, so a long run stays small.
    o.config.keepHistory = false;
    // Because keptImageBytes is 0, takeImageBytes keeps none of an image's bytes, while it still
    // sums and hashes them.
    o.config.keptImageBytes = 0;
    return o;
}

} // namespace zarvex::unit
