/*
 * Turns the words after "station" into options and returns early when the command line is already
 * answered or --window has reached here; otherwise it runs one Station with a StationScreen as its
 * board and returns the station's exit status.
 */
#include "app/station/station_command.h"

#include "app/station/stamped_lines.h"
#include "app/station/station.h"
#include "app/station/station_options.h"
#include "app/station/station_screen.h"

#include <QCoreApplication>

#include <iostream>
#include <unistd.h>

namespace zarvex {

namespace {

constexpr const char* kWho = "zarvex station";

} // namespace

int stationCommand(const std::vector<std::string>& args) {
    const ParsedStationOptions parsed = parseStationOptions(args);
    if (const std::optional<int> status = answeredCommandLine(parsed))
        return *status;
    if (parsed.options.window) {
        // zarvex hands `--window` over to zarvex-windows before it gets here.
        std::cerr << kWho << ": --window is shown by zarvex-windows, which zarvex starts" << std::endl;
        return 2;
    }
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    // Declared before the screen and the station, so it is destroyed after them, and the lines
    // they write to stderr as they end are still stamped.
    const StampedStream stamped(std::cerr, terminal);
    StationScreen screen(std::cerr, terminal, parsed.options.loop);
    Station station(parsed.options, QCoreApplication::applicationFilePath(), screen);
    return station.execute();
}

} // namespace zarvex
