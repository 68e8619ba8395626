// zarvex-windows: the loader with its windows. `zarvex` starts it, with its own arguments,
// when a display is there and --headless is not given; on its own it does the same.
// Keeping the windows in a program of their own spares every `zarvex run` (a station
// starts one per unit) the loading of the graphical libraries.
// `zarvex-windows station ...` is `zarvex station ... --window`: the station with its board.

#include "app/loader/loader_program.h"
#include "app/loader/options.h"
#include "ui/station_window_program.h"
#include "ui/window_views.h"

#include <QApplication>

#include <exception>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    using namespace zarvex;
    if (argc > 1 && std::string_view(argv[1]) == "station") {
        QApplication app(argc, argv);
        app.setApplicationDisplayName("Zarvex");
        app.setApplicationName("Zarvex");
        QApplication::setDesktopFileName("zarvex");
        return stationWindowProgram(app, std::vector<std::string>(argv + 2, argv + argc),
                                    runProgramBeside(QCoreApplication::applicationDirPath()));
    }
    const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "zarvex: " << parsed.error << "\n\n" << kUsageText;
        return 2;
    }
    QApplication app(argc, argv);
    app.setApplicationDisplayName("Zarvex");
    app.setApplicationName("Zarvex");
    // The desktop entry's name: Wayland matches the window to its icon by it.
    QApplication::setDesktopFileName("zarvex");
    try {
        WindowViewSet views;
        return runLoaderProgram(app, views);
    } catch (const std::exception& e) {
        std::cerr << "zarvex: the windows could not be made: " << e.what() << std::endl;
        return 1;
    }
}
