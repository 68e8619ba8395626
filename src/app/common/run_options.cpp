/*
 * Parses the words after `run` into RunCommandOptions. Each word is tried as the script, then as
 * "--", then as a switch, then as an option that takes a value. Value options are looked up by
 * long or short name in one table and handed to a setter that checks the value and returns an
 * error text, empty on success. The first error ends the parse and returns the options set so far,
 * and --json, --events and --junit are scanned beforehand so their files are known even then.
 */
#include "app/common/run_options.h"

#include "app/common/port_choice.h"

#include <charconv>
#include <climits>
#include <functional>
#include <map>

namespace zarvex {

namespace {

// A leading digit is required, so a sign is refused. Trailing characters or a value too large for
// long also give nullopt.
std::optional<long> wholeNumber(std::string_view text) {
    long value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

namespace {

using Setter = std::function<std::string(RunCommandOptions&, const std::string&)>;

// The upper limit of INT_MAX lets the cast to int keep the value exactly.
std::string setBaud(RunCommandOptions& o, const std::string& value) {
    const auto baud = wholeNumber(value);
    if (!baud || *baud < 1 || *baud > INT_MAX)
        return "--baud takes a rate in bits per second, not '" + value + "'";
    o.baud = int(*baud);
    return {};
}

std::string setReconnect(RunCommandOptions& o, const std::string& value) {
    const auto seconds = wholeNumber(value);
    // 0 is accepted and means a lost port is not waited for at all; wholeNumber already refuses
    // negatives.
    if (!seconds || *seconds > 3600)
        return "--reconnect takes whole seconds from 0 to 3600, not '" + value + "'";
    o.reconnectSeconds = int(*seconds);
    return {};
}

std::string setExpectLoads(RunCommandOptions& o, const std::string& value) {
    const auto loads = wholeNumber(value);
    if (!loads || *loads > 1000000)
        return "--expect-loads takes a whole number of loads, not '" + value + "'";
    o.expectLoads = int(*loads);
    return {};
}

std::string setUnitId(RunCommandOptions& o, const std::string& value) {
    if (value.empty())
        return "--unit-id needs the query that asks the unit for its id";
    o.unitIdQuery = value;
    return {};
}

std::string setUnitDataFd(RunCommandOptions& o, const std::string& value) {
    const auto fd = wholeNumber(value);
    // Descriptors 0 to 2 are the standard streams, so only 3 and above can be one the station
    // opened.
    if (!fd || *fd < 3 || *fd > INT_MAX)
        return "--unit-data-fd takes a descriptor the station opened, not '" + value + "'";
    o.unitDataFd = int(*fd);
    return {};
}

std::string setAnswer(RunCommandOptions& o, const std::string& value) {
    if (value != "ok" && value != "cancel")
        return "--answer takes ok or cancel, not '" + value + "'";
    o.answerOk = value == "ok";
    return {};
}

std::string setProgress(RunCommandOptions& o, const std::string& value) {
    static const std::map<std::string, ProgressMode> kModes = {{"auto", ProgressMode::Auto},
                                                               {"bar", ProgressMode::Bar},
                                                               {"lines", ProgressMode::Lines},
                                                               {"none", ProgressMode::None}};
    const auto mode = kModes.find(value);
    if (mode == kModes.end())
        return "--progress takes auto, bar, lines or none, not '" + value + "'";
    o.progress = mode->second;
    return {};
}

std::string setWaits(RunCommandOptions& o, const std::string& value) {
    // Comparing against waitModeName keeps the accepted words the same ones the record and events
    // write.
    if (value == waitModeName(WaitMode::Fixed))
        o.waits = WaitMode::Fixed;
    else if (value == waitModeName(WaitMode::Prompt))
        o.waits = WaitMode::Prompt;
    else
        return "--waits takes fixed or prompt, not '" + value + "'";
    return {};
}

std::string setPort(RunCommandOptions& o, const std::string& value) {
    std::string error;
    // A refused text sets `port` back to nullopt and returns the reading's message; a good one
    // returns an empty error.
    o.port = readPortChoice(value, error);
    return error;
}

// `field` selects which string member is set, so the one setter serves every file option once
// bound in the table.
std::string setPath(std::string RunCommandOptions::*field, const char* name, RunCommandOptions& o,
                    const std::string& value) {
    if (value.empty())
        return std::string(name) + " needs a file name";
    o.*field = value;
    return {};
}

// Options that take a value, by their long and short names.
const std::map<std::string, Setter>& valueOptions() {
    using namespace std::placeholders;
    // std::bind fixes the field and the option's name, leaving the options and the value as the
    // Setter's two arguments.
    static const std::map<std::string, Setter> kOptions = {
        {"--port", setPort},
        {"-p", setPort},
        {"--baud", setBaud},
        {"-b", setBaud},
        {"--answer", setAnswer},
        {"--reconnect", setReconnect},
        {"--expect-loads", setExpectLoads},
        {"--unit-id", setUnitId},
        {"--unit-data-fd", setUnitDataFd},
        {"--progress", setProgress},
        {"--waits", setWaits},
        {"--settings", std::bind(setPath, &RunCommandOptions::settings, "--settings", _1, _2)},
        {"--json", std::bind(setPath, &RunCommandOptions::jsonPath, "--json", _1, _2)},
        {"--junit", std::bind(setPath, &RunCommandOptions::junitPath, "--junit", _1, _2)},
        {"--transcript", std::bind(setPath, &RunCommandOptions::transcriptPath, "--transcript", _1, _2)},
        {"--events", std::bind(setPath, &RunCommandOptions::eventsPath, "--events", _1, _2)},
        {"--require-signature",
         std::bind(setPath, &RunCommandOptions::requireSignature, "--require-signature", _1, _2)},
        {"--results", std::bind(setPath, &RunCommandOptions::results, "--results", _1, _2)},
    };
    return kOptions;
}

// A switch without a value; false for a word that is none.
bool setSwitch(RunCommandOptions& o, const std::string& arg) {
    // A switch takes no value, so "--quiet=1" fails here, is then looked up as "--quiet" among the
    // value options, and is reported as unknown.
    if (arg == "-q" || arg == "--quiet")
        o.quiet = true;
    else if (arg == "--no-probe")
        o.noProbe = true;
    else if (arg == "--keep-going")
        o.keepGoing = true;
    else if (arg == "--strict")
        o.strict = true;
    else if (arg == "-v" || arg == "--verbose")
        o.verbose = true;
    else if (arg == "-h" || arg == "--help")
        o.help = true;
    else
        return false;
    return true;
}

// The file of an option that must be written whatever the outcome: its last value before
// "--", whatever else the line holds.
std::string scanPath(const std::vector<std::string>& args, const std::string& option) {
    std::string path;
    // The last value wins: ["--json", "a", "--json=b"] gives "b". A final "--json" with nothing
    // after it is ignored, and words after "--" are never scanned.
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == option && i + 1 < args.size())
            path = args[++i];
        else if (args[i].starts_with(option + "="))
            path = args[i].substr(option.size() + 1);
    }
    return path;
}

} // namespace

const char* waitModeName(WaitMode mode) {
    return mode == WaitMode::Prompt ? "prompt" : "fixed";
}

ParsedRunOptions parseRunOptions(const std::vector<std::string>& args) {
    ParsedRunOptions parsed;
    RunCommandOptions& o = parsed.options;
    // The loop sets these fields again with the same values when it reaches the options; the scan
    // matters only when an error stops the loop first.
    o.jsonPath = scanPath(args, "--json");
    o.eventsPath = scanPath(args, "--events");
    o.junitPath = scanPath(args, "--junit");
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A word that is empty, does not start with '-', is a lone "-" (stdin), or follows "--" is
        // taken as the script.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!o.script.empty())
                return {o, "run takes one script, not '" + o.script + "' and '" + arg + "'"};
            o.script = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (setSwitch(o, arg))
            continue;
        const auto eq = arg.find('=');
        const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(0, eq) : arg;
        const auto option = valueOptions().find(name);
        if (option == valueOptions().end())
            return {o, "unknown option '" + arg + "'"};
        const bool inline_ = name != arg;
        // Without '=' the next word is the value and is consumed, so "--json --quiet" writes the
        // record to a file named "--quiet".
        if (!inline_ && i + 1 >= args.size())
            return {o, name + " needs a value"};
        const std::string error = option->second(o, inline_ ? arg.substr(eq + 1) : args[++i]);
        if (!error.empty())
            return {o, error};
    }
    // missingScript is set only when there is no script and no --help, so `run --help` alone
    // parses without error.
    if (o.script.empty() && !o.help)
        return {o, "run needs a script: zarvex run SCRIPT [options]", true};
    // Both on stdout would mix the record into the stream.
    if (o.eventsPath == "-" && o.jsonPath == "-")
        return {o, "--events - and --json - cannot both write to stdout; give one of them a file"};
    return parsed;
}

} // namespace zarvex
