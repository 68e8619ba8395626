/*
 * Parses the station's command line into StationOptions. Station options are taken here, and every
 * other word goes to runArgs for zarvex run. Slots come from repeated --slot NAME=PORT or from one
 * --slots-from file, and each slot is checked as it is read. finish then checks the slots and the
 * script together. A value follows either '=' or the option as the next word; --help skips the
 * later checks.
 */
#include "app/station/station_options.h"

#include "app/common/port_choice.h"
#include "app/common/run_options.h"

#include <QFile>
#include <QRegularExpression>

#include <charconv>
#include <set>

namespace zarvex {

namespace {

// The options of zarvex run that the station sets for each unit itself.
const std::set<std::string>& stationSetOptions() {
    // A run option in this set is refused when parsed; parseStationOptions looks long names up
    // without their '=value'.
    static const std::set<std::string> kNames = {"-p",           "--port",   "--json",
                                                 "--transcript", "--events", "--progress"};
    return kNames;
}

std::string checkSlot(const StationSlot& slot) {
    static const QRegularExpression kName("^[A-Za-z0-9_.-]+$");
    const QString name = QString::fromStdString(slot.name);
    // The name becomes a folder under the output folder, so '.' and '..', which match the pattern,
    // are refused separately.
    if (!kName.match(name).hasMatch() || name == "." || name == "..")
        return "slot name '" + slot.name + "': use letters, digits, '-', '_' and '.' (it names a folder)";
    if (slot.port.empty())
        return "slot " + slot.name + " needs a port";
    // The port text as the slot's run would read it: a bad one is the station's usage error.
    if (const PortReading port = readPortText(slot.port); !port.choice)
        return "slot " + slot.name + ": " + port.error;
    return {};
}

std::string addSlot(StationOptions& o, const std::string& value) {
    // Split at the first '=', so the port text may itself hold '='; e.g. 'a=/dev/ttyUSB0' gives
    // name 'a' and port '/dev/ttyUSB0'.
    const auto eq = value.find('=');
    if (eq == std::string::npos)
        return "--slot takes NAME=PORT, not '" + value + "'";
    o.unitSlots.push_back({value.substr(0, eq), value.substr(eq + 1)});
    return checkSlot(o.unitSlots.back());
}

std::string setJobs(StationOptions& o, const std::string& value) {
    int jobs = 0;
    // The whole text must be a number: '4x' stops parsing at 'x' and fails the end check, and '0'
    // fails jobs < 1.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), jobs);
    if (ec != std::errc() || end != value.data() + value.size() || jobs < 1)
        return "--jobs takes a number of units from 1 up, not '" + value + "'";
    o.jobs = jobs;
    return {};
}

std::string takeValue(StationOptions& o, const std::string& name, const std::string& value,
                      std::string& slotsFile) {
    // --slot and --jobs have their own checks, which also refuse an empty value; every other value
    // must not be empty.
    if (name == "--slot")
        return addSlot(o, value);
    if (name == "--jobs")
        return setJobs(o, value);
    if (value.empty())
        return name + " needs a value";
    // The final else can only be --results, since takesValue admits only these seven names.
    if (name == "--slots-from")
        slotsFile = value;
    else if (name == "--out")
        o.outDir = value;
    else if (name == "--station")
        o.station = value;
    else if (name == "--junit")
        o.junit = value;
    else
        o.results = value;
    return {};
}

bool takesValue(const std::string& name) {
    static const std::set<std::string> kNames = {"--slot",    "--slots-from", "--jobs", "--out",
                                                 "--station", "--results",    "--junit"};
    return kNames.count(name) > 0;
}

std::string finish(StationOptions& o, const std::string& slotsFile) {
    if (!slotsFile.empty()) {
        // Slots from --slot make --slots-from an error whatever their order on the command line,
        // because the file is read here, after every argument.
        if (!o.unitSlots.empty())
            return "give the slots with --slot or with --slots-from, not both";
        std::string error;
        o.unitSlots = readSlotsFile(slotsFile, error);
        if (!error.empty())
            return error;
    }
    if (o.unitSlots.empty())
        return "a station needs a slot: --slot NAME=PORT or --slots-from FILE";
    // Each slot's name becomes its output folder, so the first repeated name is reported.
    std::set<std::string> names;
    for (const StationSlot& slot : o.unitSlots)
        if (!names.insert(slot.name).second)
            return "the slot name " + slot.name + " is given twice";
    // runArgs, with the script among them, are parsed as zarvex run would parse them, so a bad run
    // option fails here once rather than in each unit.
    const ParsedRunOptions run = parseRunOptions(o.runArgs);
    if (!run.error.empty())
        return run.missingScript ? "station needs a script: zarvex station SCRIPT --slot NAME=PORT ..."
                                 : run.error;
    if (run.options.help)
        return "--help is the station's own option";
    o.script = run.options.script;
    return {};
}

} // namespace

std::vector<StationSlot> readSlotsFile(const std::string& path, std::string& error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": cannot read the slots: " + file.errorString().toStdString();
        return {};
    }
    std::vector<StationSlot> found;
    int number = 0;
    // The count rises for blank and comment lines too, so the number in an error matches the
    // file's line.
    while (!file.atEnd()) {
        ++number;
        // Everything from '#' on is dropped; e.g. 'a /dev/ttyUSB0  # left' gives name 'a' and port
        // '/dev/ttyUSB0'.
        const QString line = QString::fromUtf8(file.readLine()).section('#', 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList words = line.split(QRegularExpression("\\s+"));
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (words.size() != 2) {
            error = where + "give NAME PORT, not '" + line.toStdString() + "'";
            // Any bad line empties the result, so a slot list is never half taken.
            return {};
        }
        found.push_back({words[0].toStdString(), words[1].toStdString()});
        if (const std::string problem = checkSlot(found.back()); !problem.empty()) {
            error = where + problem;
            return {};
        }
    }
    // A file holding only blank and comment lines is an error too.
    if (found.empty())
        error = path + ": no slots in it";
    return found;
}

ParsedStationOptions parseStationOptions(const std::vector<std::string>& args) {
    ParsedStationOptions parsed;
    StationOptions& o = parsed.options;
    std::string slotsFile;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone '-' and any word not starting with '-' go to runArgs, as does everything after
        // '--'; '--' itself reaches runArgs through the last branch.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            o.runArgs.push_back(arg);
            continue;
        }
        if (arg == "--")
            optionsEnded = true;
        const auto eq = arg.find('=');
        // Only a long option is split at '='; e.g. '--jobs=4' gives name '--jobs', and the value
        // '4' is taken below.
        const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(0, eq) : arg;
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--loop") {
            o.loop = true;
        } else if (arg == "--window") {
            o.window = true;
        } else if (stationSetOptions().count(name)) {
            return {o, "the station sets " + name + " for each unit itself"};
        } else if (takesValue(name)) {
            // True when the word held '='; the value after it may be empty, which takeValue
            // refuses for every name.
            const bool inline_ = name != arg;
            if (!inline_ && i + 1 >= args.size())
                return {o, name + " needs a value"};
            const std::string error = takeValue(o, name, inline_ ? arg.substr(eq + 1) : args[++i], slotsFile);
            if (!error.empty())
                return {o, error};
        } else {
            o.runArgs.push_back(arg); // an option of zarvex run, checked below with the rest
        }
    }
    // With --help no slot or script is needed, so finish is skipped and the error stays empty.
    if (o.help)
        return parsed;
    parsed.error = finish(o, slotsFile);
    return parsed;
}

} // namespace zarvex
