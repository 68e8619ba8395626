#pragma once
// The command line of `zarvex run SCRIPT [options]`: one script against one unit, without
// a window, with an exit status, a JSON record and a transcript for pipelines. The station
// passes the same options on to each of its runs and reads them with this parser too.

#include "app/common/port_choice.h"
#include "link/link_state.h"

#include <optional>
#include <string>
#include <vector>

namespace zarvex {

enum class ProgressMode { Auto, Bar, Lines, None };

struct RunCommandOptions {
    std::string script;
    std::optional<PortChoice> port;
    std::optional<int> baud;
    std::string settings; // empty: LoaderDefault.ini in the current folder when there is one
    std::optional<bool> answerOk;
    std::string jsonPath; // "-": stdout
    std::string junitPath;
    std::string transcriptPath;
    std::string eventsPath;       // the event stream as JSON lines; "-": stdout
    std::string results;          // a results database: an SQLite file or postgresql://...
    std::string requireSignature; // a public key: only a bundle it signed runs
    ProgressMode progress = ProgressMode::Auto;
    WaitMode waits = WaitMode::Fixed; // --waits fixed|prompt
    bool quiet = false;
    bool noProbe = false;
    bool verbose = false;           // notes about the link and the port on stderr
    int reconnectSeconds = 15;      // how long a lost serial port is waited for; 0: not at all
    bool keepGoing = false;         // the script goes on after a failure, as in the window
    bool strict = false;            // the check before the run refuses warnings too
    std::optional<int> expectLoads; // this many loads must end ok with bytes sent
    std::string unitIdQuery;        // sent once before the script; its reply is the unit's id
    // A station's run: the descriptor on which the station hands it the run id and the
    // unit-data values it took (never on the command line, where `ps` would show them).
    std::optional<int> unitDataFd;
    bool help = false;
};

struct ParsedRunOptions {
    RunCommandOptions options;  // what was understood, also when `error` is set
    std::string error;          // empty when the command line was understood
    bool missingScript = false; // no script was named
};

// "fixed" or "prompt", as --waits, the record and the events say it.
const char* waitModeName(WaitMode mode);

// `args` after the word "run". --json and --events are taken first, wherever they stand,
// so that a command line that is not understood still names the files it must write.
ParsedRunOptions parseRunOptions(const std::vector<std::string>& args);
} // namespace zarvex
