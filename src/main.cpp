// zarvex: the loader program. With a display it shows its windows; without one, or
// with --headless, it runs the same logic headless. The exit status is 0, but 2 when a
// headless run has nothing to run and 128 + the signal when SIGTERM or SIGHUP ended it.
// `zarvex run SCRIPT [options]` runs one script for a pipeline, with a telling exit status;
// `zarvex check SCRIPT...` reports what a run of each script would meet, without a unit.
// `zarvex ports` lists the serial devices.
// `zarvex station` runs one script on many units at once; `zarvex results` lists what was recorded.

#include "app/check_command.h"
#include "app/headless_views.h"
#include "app/loader_app.h"
#include "app/options.h"
#include "app/ports/ports_command.h"
#include "app/results/results_command.h"
#include "app/run_command.h"
#include "app/run_record.h"
#include "app/station/station_command.h"
#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"
#include "ui/window_views.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

namespace {

using namespace zarvex;

constexpr const char* kTitle = "Zarvex";

bool displayAvailable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

// The windows of a windowed run, created in the order main window, progress window,
// Ethernet dialog, splash window, information window.
std::unique_ptr<ViewSet> makeWindowViews() {
    return std::make_unique<WindowViewSet>();
}

// Ends the process at once, also from inside a running script or upload, as closing
// the main window does. The loader has closed its links already.
[[noreturn]] void exitNow(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv, bool windowed) {
    std::unique_ptr<QCoreApplication> app;
    if (windowed) {
        auto gui = std::make_unique<QApplication>(argc, argv);
        gui->setApplicationDisplayName(kTitle);
        app = std::move(gui);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    app->setApplicationName(kTitle);
    return app;
}

int run(int& argc, char** argv, const RunOptions& options) {
    const bool windowed = !options.headless && displayAvailable();
    const auto app = makeApplication(argc, argv, windowed);
    std::unique_ptr<ViewSet> views;
    try {
        views = windowed ? makeWindowViews() : nullptr;
        if (!views) {
            if (windowed)
                std::cerr << "zarvex: note: the main window is not available yet; running headless"
                          << std::endl;
            views = std::make_unique<HeadlessViewSet>(options.answerOk, std::cout, std::cerr);
        }
        QtClock clock;
        QtSerialPort port(clock);
        QtClientSocket socket;
        LoaderApp loader({clock, port, socket, views->op()}, views->parts(), exitNow);
        views->start(loader);
        app->exec();
    } catch (const std::exception& e) {
        if (views)
            views->op().showMessage(e.what());
        else
            std::cerr << "zarvex: " << e.what() << std::endl;
    }
    return 0;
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
    return nullptr;
}

// `zarvex run ...` and the other subcommands: no window, whatever the display.
int runSubcommand(int& argc, char** argv, Subcommand subcommand) {
    QCoreApplication app(argc, argv);
    app.setApplicationName(kTitle);
    return subcommand(std::vector<std::string>(argv + 2, argv + argc));
}

} // namespace

int main(int argc, char** argv) {
    if (const Subcommand subcommand = argc > 1 ? subcommandOf(argv[1]) : nullptr)
        return runSubcommand(argc, argv, subcommand);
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
