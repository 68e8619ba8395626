/*
 * Runs the station behind the board window. Options are parsed first, and a command line that
 * answers itself returns its status at once. Without the run program it reports to stderr and
 * returns 2. Otherwise the board's Stop and Close are bound to the station, and the station runs
 * its own loop. Only after it has ended does the Qt loop run, so the board stays up until the
 * operator closes it.
 */
#include "ui/station_window_program.h"

#include "app/station/stamped_lines.h"
#include "app/station/station.h"
#include "app/station/station_options.h"
#include "ui/station_board_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <iostream>
#include <unistd.h>

namespace zarvex {

namespace {

constexpr const char* kWho = "zarvex station";

} // namespace

QString runProgramBeside(const QString& windowsProgramDir) {
    const QDir dir(windowsProgramDir);
    // The build's own folder is tried before the installed ../../bin. canonicalFilePath resolves
    // links and the ../.. steps in the path returned.
    for (const QString& candidate : {dir.filePath("zarvex"), dir.filePath("../../bin/zarvex")}) {
        const QFileInfo program(candidate);
        if (program.isFile() && program.isExecutable())
            return program.canonicalFilePath();
    }
    return {};
}

int stationWindowProgram(QApplication& app, const std::vector<std::string>& args, const QString& runProgram) {
    const ParsedStationOptions parsed = parseStationOptions(args);
    if (const std::optional<int> status = answeredCommandLine(parsed))
        return *status;
    if (runProgram.isEmpty()) {
        std::cerr << kWho << ": zarvex, which runs each unit, is not found beside zarvex-windows"
                  << std::endl;
        return 2;
    }
    const StampedStream stamped(std::cerr, ::isatty(STDERR_FILENO) != 0);
    StationBoardWindow board(parsed.options.loop);
    Station station(parsed.options, runProgram, board);
    board.onStop = [&station] { station.stop(); };
    board.onClose = [&station] { station.stopAll(); };
    // The station turns its own event loop; closing the board must not end it, only stop the units.
    app.setQuitOnLastWindowClosed(false);
    const int status = station.execute();
    if (station.prepared() && board.isVisible()) {
        // The board stays until the operator has read it and closes it.
        app.setQuitOnLastWindowClosed(true);
        QApplication::exec();
    }
    return status;
}

} // namespace zarvex
