#pragma once
// The command line of `zarvex run SCRIPT [options]`: one script against one unit, without
// a window, with an exit status, a JSON record and a transcript for pipelines.

#include <optional>
#include <string>
#include <vector>

namespace zarvex {

enum class ProgressMode { Auto, Bar, Lines, None };

// Where --port points: a COM number, a device path or a TCP address.
struct PortChoice {
    enum class Kind { Com, Device, Tcp };
    Kind kind = Kind::Com;
    std::string text; // as given
    int comNumber = 0;
    std::string device; // Device: the path as given
    std::string host;   // Tcp
    int tcpPort = 0;    // Tcp
};

struct RunCommandOptions {
    std::string script;
    std::optional<PortChoice> port;
    std::optional<int> baud;
    std::string settings; // empty: LoaderDefault.ini in the current folder when there is one
    std::optional<bool> answerOk;
    std::string jsonPath; // "-": stdout
    std::string transcriptPath;
    std::string results; // a results database: an SQLite file or postgresql://...
    ProgressMode progress = ProgressMode::Auto;
    bool quiet = false;
    bool noProbe = false;
    bool help = false;
};

struct ParsedRunOptions {
    RunCommandOptions options; // what was understood, also when `error` is set
    std::string error;         // empty when the command line was understood
};

// `args` after the word "run".
ParsedRunOptions parseRunOptions(const std::vector<std::string>& args);
// COM<n> (1 to 16), tcp://HOST:PORT, or a device path; nullopt with `error` otherwise.
std::optional<PortChoice> readPortChoice(const std::string& text, std::string& error);

extern const char* const kRunUsageText;

} // namespace zarvex
