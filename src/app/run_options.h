#pragma once
// The command line of `zarvex run SCRIPT [options]`: one script against one unit, without
// a window, with an exit status, a JSON record and a transcript for pipelines.

#include "platform/port_identity.h"

#include <optional>
#include <string>
#include <vector>

namespace zarvex {

enum class ProgressMode { Auto, Bar, Lines, None };

// Where --port points: a COM number, a device path, the USB facts of a device, a TCP
// address or the simulated unit.
struct PortChoice {
    enum class Kind { Com, Device, Tcp, Usb, Sim };
    Kind kind = Kind::Com;
    std::string text; // as given
    int comNumber = 0;
    std::string device;     // Device: the path as given
    std::string host;       // Tcp
    int tcpPort = 0;        // Tcp
    UsbSelector usb;        // Usb
    std::string simOptions; // Sim: what follows "sim:"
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
    int reconnectSeconds = 15; // how long a lost serial port is waited for; 0: not at all
    bool help = false;
};

struct ParsedRunOptions {
    RunCommandOptions options; // what was understood, also when `error` is set
    std::string error;         // empty when the command line was understood
};

// `args` after the word "run".
ParsedRunOptions parseRunOptions(const std::vector<std::string>& args);
// COM<n> (1 to 16), tcp://HOST:PORT, usb:KEY=VALUE[,...], sim[:OPTIONS], or a device path;
// nullopt with `error` otherwise.
std::optional<PortChoice> readPortChoice(const std::string& text, std::string& error);

extern const char* const kRunUsageText;

} // namespace zarvex
