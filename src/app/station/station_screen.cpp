/*
 * Writes the station's progress to one stream in one of two modes chosen at construction: on a
 * terminal, a fixed-width table redrawn in place with ANSI cursor moves; elsewhere, one plain line
 * per change. Each mode remembers what it last wrote: drawnRows_ and shownRows_ for the table,
 * shownPhases_ and shownCodes_ (matched by slot index) for plain lines. So repeated calls with
 * unchanged lines write nothing. close() and poolsLow() reset the drawn table so that text printed
 * between draws is kept.
 */
#include "app/station/station_screen.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace zarvex {

// Zero or negative rates give "-". At one million bytes per second and above the rate is in MB/s
// with two decimals; below that it is in KB/s with one, so 2500 gives "2.5 KB/s".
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

std::string endKept(const std::string& text, std::size_t width) {
    if (text.size() <= width)
        return text;
    static const std::string kCut = "...";
    if (width <= kCut.size())
        return kCut.substr(0, width);
    // For example, "abcdefghijklmnop" in width 12 gives from = 16 - 9 = 7, so the result is
    // "...hijklmnop".
    std::size_t from = text.size() - (width - kCut.size());
    // Skipping UTF-8 continuation bytes starts the tail at a character's first byte, so the result
    // can be a few bytes shorter than width.
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
        ++from; // not inside a UTF-8 character
    return kCut + text.substr(from);
}

StationScreen::StationScreen(std::ostream& err, bool terminal, bool loop)
    : err_(err), terminal_(terminal), loop_(loop) {}

namespace {

std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string leftPadded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Slot, unit, port, phase, rate, result, error code; a long value keeps its end.
std::string columns(const std::string& slot, const std::string& unit, const std::string& port,
                    const std::string& phase, const std::string& rate, const std::string& result,
                    const std::string& code) {
    using S = StationScreen;
    // The first four columns are cut to the class widths. Rate, result and code are only padded,
    // so a longer value pushes the rest of the row to the right.
    return padded(endKept(slot, S::kSlotWidth), S::kSlotWidth) + " " +
           padded(endKept(unit, S::kUnitWidth), S::kUnitWidth) + " " +
           padded(endKept(port, S::kPortWidth), S::kPortWidth) + " " +
           padded(endKept(phase, S::kPhaseWidth), S::kPhaseWidth) + " " + leftPadded(rate, 12) + "  " +
           padded(result, 8) + " " + code;
}

// "a SN-7 /dev/ttyUSB0": the slot, its unit when known, its port.
std::string who(const SlotLine& l) {
    return l.slot + (l.unitId.empty() ? "" : " " + l.unitId) + " " + l.port;
}

} // namespace

std::string StationScreen::headerRow() const {
    return columns("slot", "unit", "port", "phase", "rate", "result", "error") + (loop_ ? "  units" : "");
}

std::string StationScreen::row(const SlotLine& l) const {
    std::string out = columns(l.slot, l.unitId.empty() ? "-" : l.unitId, l.port, phaseText(l),
                              rateText(l.bytesPerSecond), l.result, l.errorCode);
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
    // ESC [n A moves the cursor up over the rows drawn last time. After close(), drawnRows_ is 0,
    // so the table starts below whatever was printed since.
    if (drawnRows_ > 0)
        err_ << "\x1b[" << drawnRows_ << "A"; // back to the first row
    for (const std::string& r : rows)
        err_ << "\r" << r << "\x1b[K\n";
    err_ << std::flush;
    drawnRows_ = int(rows.size());
    shownRows_ = rows;
}

void StationScreen::printChanges(const std::vector<SlotLine>& lines) {
    // A new slot index starts with empty strings, so that slot's first phase counts as a change.
    shownPhases_.resize(lines.size());
    shownCodes_.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const SlotLine& l = lines[i];
        // A failure is said the moment it is reported, before the run has ended.
        if (l.running && !l.errorCode.empty() && shownCodes_[i] != l.errorCode)
            err_ << who(l) << ": failing, " << l.errorCode << "\n";
        // The code is stored even when nothing was printed, so a code that is cleared and then set
        // again is reported again.
        shownCodes_[i] = l.errorCode;
        const std::string name = phaseName(l.phase);
        if (shownPhases_[i] == name)
            continue;
        shownPhases_[i] = name;
        if (l.phase == SlotPhase::Done)
            continue; // unitEnded has said it
        err_ << who(l) << ": " << name;
        if (loop_)
            err_ << " (units " << l.units << ", failed " << l.failed << ")";
        err_ << "\n";
    }
    err_ << std::flush;
}

void StationScreen::unitEnded(const SlotLine& l, const std::string& message) {
    if (terminal_)
        return;
    // Result "failed" with code "no-response" gives "done, failed no-response". A code equal to
    // the result is not repeated.
    const bool codeSaysMore = !l.errorCode.empty() && l.errorCode != l.result;
    err_ << who(l) << ": done, " << l.result << (codeSaysMore ? " " + l.errorCode : "")
         << (message.empty() ? "" : ": " + message);
    if (loop_)
        err_ << " (units " << l.units << ", failed " << l.failed << ")";
    err_ << std::endl;
}

void StationScreen::poolsLow(const std::vector<PoolWarning>& pools) {
    std::map<std::string, std::int64_t> now;
    for (const PoolWarning& pool : pools) {
        now[pool.pool] = pool.free;
        const auto said = shownLow_.find(pool.pool);
        // The step is a tenth of the warning level, at least 1. With warnBelow 500 the step is 50:
        // a pool last reported at 480 free stays silent at 440 (the stored value stays 480) and is
        // reported again at 430.
        const std::int64_t step = std::max<std::int64_t>(1, pool.warnBelow / 10);
        if (said != shownLow_.end() && said->second - pool.free < step) {
            now[pool.pool] = said->second;
            continue;
        }
        close();
        err_ << "zarvex station: " << poolWarningText(pool) << std::endl;
    }
    // Pools absent from this call drop out of the map, so a pool that falls low again later is
    // announced afresh.
    shownLow_ = std::move(now);
}

void StationScreen::close() {
    drawnRows_ = 0;
    shownRows_.clear();
}

} // namespace zarvex
