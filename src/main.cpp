// zarvex: the loader program. With a display it starts zarvex-windows, which shows the windows;
// without one, or with --headless, it runs the same logic headless. The exit status is 0, but 2
// when a headless run has nothing to run and 128 + the signal when SIGTERM or SIGHUP ended it.
// `zarvex run SCRIPT [options]` runs one script for a pipeline, with a telling exit status;
// `zarvex check SCRIPT...` reports what a run of each script would meet, without a unit.
// `zarvex ports` lists the serial devices.
// `zarvex station` runs one script on many units at once (with --window its board is a window
// of zarvex-windows); `zarvex results` lists what was recorded.
// `zarvex bundle` makes, signs and verifies release bundles; `zarvex serve` shows the line in a browser.
// `zarvex pool` makes and looks after the unit-data pools that runs take values from.

#include "app/bundle/bundle_command.h"
#include "app/check/check_command.h"
#include "app/common/version.h"
#include "app/loader/headless_views.h"
#include "app/loader/loader_program.h"
#include "app/loader/options.h"
#include "app/pool/pool_command.h"
#include "app/ports/ports_command.h"
#include "app/results/results_command.h"
#include "app/run/run_command.h"
#include "app/serve/serve_command.h"
#include "app/station/run_launcher.h"
#include "app/station/station_command.h"
#include "app/station/station_options.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <unistd.h>

namespace {

using namespace zarvex;

constexpr const char* kTitle = "Zarvex";
constexpr const char* kWindowsProgram = "zarvex-windows";

bool displayAvailable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

// The windowed program: beside this one in the build, under lib/zarvex once installed.
std::filesystem::path windowsProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const std::filesystem::path dir = self.parent_path();
    for (const std::filesystem::path& candidate :
         {dir / kWindowsProgram, dir / ".." / "lib" / "zarvex" / kWindowsProgram})
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return {};
}

// Replaces this process with the windowed program; returns only when that cannot be done.
void openWindows(char** argv) {
    const std::filesystem::path program = windowsProgram();
    if (!program.empty())
        ::execv(program.c_str(), argv);
    std::cerr << "zarvex: note: the windows cannot be opened ("
              << (program.empty() ? std::string(kWindowsProgram) + " is not installed"
                                  : program.string() + ": " + std::strerror(errno))
              << "); running headless" << std::endl;
}

int run(int& argc, char** argv, const RunOptions& options) {
    if (!options.headless && displayAvailable())
        openWindows(argv);
    QCoreApplication app(argc, argv);
    app.setApplicationName(kTitle);
    HeadlessViewSet views(options.answerOk, std::cout, std::cerr, stdoutSharedWithStderr());
    return runLoaderProgram(app, views);
}

// `zarvex station ... --window`: the board is a window, which zarvex-windows shows with the
// same arguments; the runs stay `zarvex run` children. Returns only when that cannot be done.
int stationInWindow(char** argv) {
    constexpr const char* kWho = "zarvex station";
    if (!displayAvailable()) {
        const bool named = !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
        std::cerr << kWho << ": --window needs a display, and there is none ("
                  << (named
                          ? "QT_QPA_PLATFORM=" + qgetenv("QT_QPA_PLATFORM").toStdString() + " shows no window"
                          : std::string("DISPLAY and WAYLAND_DISPLAY are not set"))
                  << "); leave out --window to see the board here" << std::endl;
        return 2;
    }
    const std::filesystem::path program = windowsProgram();
    if (!program.empty())
        ::execv(program.c_str(), argv);
    std::cerr << kWho << ": --window cannot open the board: "
              << (program.empty() ? std::string(kWindowsProgram) + " is not installed"
                                  : program.string() + ": " + std::strerror(errno))
              << std::endl;
    return 2;
}

// The station's own command line says --window (and is understood: a fault is the station's to report).
bool stationWantsWindow(int argc, char** argv) {
    const ParsedStationOptions parsed = parseStationOptions(std::vector<std::string>(argv + 2, argv + argc));
    return parsed.options.window && !parsed.options.help && parsed.error.empty();
}

using Subcommand = int (*)(const std::vector<std::string>&);

// `zarvex ports ...`: the serial devices of this machine.
int portsOfThisMachine(const std::vector<std::string>& args) {
    return portsCommand(args, [] { return listSerialPorts(true); });
}

// The subcommand named by the first word, or null.
Subcommand subcommandOf(std::string_view word) {
    if (word == "run")
        return runCommand;
    if (word == "check")
        return checkCommand;
    if (word == "ports")
        return portsOfThisMachine;
    if (word == "station")
        return stationCommand;
    if (word == "results")
        return resultsCommand;
    if (word == "bundle")
        return bundleCommand;
    if (word == "serve")
        return serveCommand;
    if (word == "pool")
        return poolCommand;
    return nullptr;
}

// `zarvex run ...` and the other subcommands: no window, whatever the display. Their event
// loop is Qt's own rather than GLib's, which nothing headless needs: a run pumps its events
// several times for every block of an image, and GLib's loop costs each pump and each timer
// a multiple of Qt's. The setting passes on to the station's runs.
int runSubcommand(int& argc, char** argv, Subcommand subcommand) {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    app.setApplicationName(kTitle);
    return subcommand(std::vector<std::string>(argv + 2, argv + argc));
}

// A unit's run as the station's launcher forks it: `zarvex run ...` in a process of its own.
int runEntry(int& argc, char** argv) {
    return runSubcommand(argc, argv, runCommand);
}

} // namespace

int main(int argc, char** argv) {
    if (const Subcommand subcommand = argc > 1 ? subcommandOf(argv[1]) : nullptr) {
        if (subcommand == stationCommand && stationWantsWindow(argc, argv))
            return stationInWindow(argv);
        // Forked now, while this process has a single thread: the station's runs come from it.
        if (subcommand == stationCommand)
            RunLauncher::forkLauncher(runEntry);
        return runSubcommand(argc, argv, subcommand);
    }
    const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "zarvex: " << parsed.error << "\n\n" << kUsageText;
        return 2;
    }
    if (parsed.options.help) {
        std::cout << kUsageText;
        return 0;
    }
    if (parsed.options.version) {
        std::cout << "zarvex " << zarvexVersion() << "\n";
        return 0;
    }
    return run(argc, argv, parsed.options);
}
