#pragma once
// The command line of `zarvex station SCRIPT --slot NAME=PORT [--slot ...] [options]`:
// the station's own options, and every other word passed on to each unit's `zarvex run`.

#include <optional>
#include <string>
#include <vector>

namespace zarvex {

struct StationSlot {
    std::string name; // letters, digits, '-', '_' and '.'; also the name of its folder
    std::string port; // any --port form of zarvex run, passed on as it is
};

struct StationOptions {
    std::string script;
    std::vector<std::string> runArgs; // the words for each child run, the script among them
    std::vector<StationSlot> unitSlots;
    int jobs = 0;       // units run at once; 0: all
    std::string outDir; // empty: station-YYYYmmdd-HHMMSS
    bool loop = false;
    bool window = false; // the board in a window (zarvex-windows); never passed to the runs
    std::string station; // empty: the host name
    std::string results; // empty: OUT/results.sqlite
    std::string junit;   // the station's JUnit file; empty: none
    bool help = false;
};

struct ParsedStationOptions {
    StationOptions options;
    std::string error; // empty when the command line was understood
};

// `args` after the word "station".
ParsedStationOptions parseStationOptions(const std::vector<std::string>& args);

// What the terminal's and the window's station both do first: --help prints the usage (0),
// a command line not understood is said on stderr (2); none when the station is to run.
std::optional<int> answeredCommandLine(const ParsedStationOptions& parsed);

// The slots of a file of "NAME PORT" lines ('#' starts a comment); empty with `error`
// when the file cannot be read or a line is not understood.
std::vector<StationSlot> readSlotsFile(const std::string& path, std::string& error);

extern const char* const kStationUsageText;

} // namespace zarvex
