#include "app/station/station_screen.h"

#include <cstdio>
#include <ostream>

namespace zarvex {

std::string rateText(double bytesPerSecond) {
    if (bytesPerSecond <= 0)
        return "-";
    char text[32];
    if (bytesPerSecond >= 1e6)
        std::snprintf(text, sizeof text, "%.2f MB/s", bytesPerSecond / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f KB/s", bytesPerSecond / 1e3);
    return text;
}

StationScreen::StationScreen(std::ostream& err, bool terminal, bool loop)
    : err_(err), terminal_(terminal), loop_(loop) {}

namespace {

// Slot, port, phase, rate, result; long names are cut to keep each row on one line.
std::string columns(const std::string& slot, const std::string& port, const std::string& phase,
                    const std::string& rate, const std::string& result) {
    char text[512];
    std::snprintf(text, sizeof text, "%-12.12s %-24.24s %-20.20s %12s  %s", slot.c_str(), port.c_str(),
                  phase.c_str(), rate.c_str(), result.c_str());
    return text;
}

} // namespace

std::string StationScreen::headerRow() const {
    return columns("slot", "port", "phase", "rate", "result") + (loop_ ? "  units" : "");
}

std::string StationScreen::row(const SlotLine& l) const {
    std::string out = columns(l.slot, l.port, l.phase, rateText(l.bytesPerSecond), l.result);
    if (loop_)
        out += "  units " + std::to_string(l.units) + ", failed " + std::to_string(l.failed);
    return out;
}

void StationScreen::show(const std::vector<SlotLine>& lines) {
    if (terminal_)
        redraw(lines);
    else
        printChanges(lines);
}

void StationScreen::redraw(const std::vector<SlotLine>& lines) {
    std::vector<std::string> rows{headerRow()};
    for (const SlotLine& line : lines)
        rows.push_back(row(line));
    if (rows == shownRows_)
        return;
    if (drawnRows_ > 0)
        err_ << "\x1b[" << drawnRows_ << "A"; // back to the first row
    for (const std::string& r : rows)
        err_ << "\r" << r << "\x1b[K\n";
    err_ << std::flush;
    drawnRows_ = int(rows.size());
    shownRows_ = rows;
}

void StationScreen::printChanges(const std::vector<SlotLine>& lines) {
    shownPhases_.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const SlotLine& l = lines[i];
        if (shownPhases_[i] == l.phaseName)
            continue;
        shownPhases_[i] = l.phaseName;
        if (l.phaseName == "done")
            continue; // unitEnded has said it
        err_ << l.slot << " " << l.port << ": " << l.phaseName;
        if (loop_)
            err_ << " (units " << l.units << ", failed " << l.failed << ")";
        err_ << "\n";
    }
    err_ << std::flush;
}

void StationScreen::unitEnded(const SlotLine& l, const std::string& message) {
    if (terminal_)
        return;
    err_ << l.slot << " " << l.port << ": done, " << l.result << (message.empty() ? "" : ": " + message);
    if (loop_)
        err_ << " (units " << l.units << ", failed " << l.failed << ")";
    err_ << std::endl;
}

void StationScreen::close() {
    drawnRows_ = 0;
    shownRows_.clear();
}

} // namespace zarvex
