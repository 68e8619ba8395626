#pragma once
// What the station shows on stderr while it runs. On a terminal: one row per slot,
// redrawn in place (slot, unit id, port, phase, rate, result, error code; in --loop the
// units done and failed). Elsewhere: one line per change of a slot's phase and the moment
// a slot fails, so that a log stays short (StampedLines puts the time in front of each).
// A long port keeps its end: /dev/serial/by-path names differ there.

#include "app/station/station_observer.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace zarvex {

class StationScreen : public StationObserver {
public:
    static constexpr std::size_t kSlotWidth = 12;
    static constexpr std::size_t kUnitWidth = 16;
    static constexpr std::size_t kPortWidth = 32;
    static constexpr std::size_t kPhaseWidth = 20;

    StationScreen(std::ostream& err, bool terminal, bool loop);

    void show(const std::vector<SlotLine>& lines);
    // A unit has ended: in plain lines "SLOT [UNIT] PORT: done, RESULT CODE: MESSAGE"; on a
    // terminal its row shows it.
    void unitEnded(const SlotLine& line, const std::string& message) override;
    // Leaves the rows as they stand; what follows is printed below them, and the next
    // show() draws the rows anew below that.
    void close();

    void slotsChanged(const std::vector<SlotLine>& lines) override { show(lines); }
    void noteFollows() override { close(); }
    // A pool's line when it goes below its warning level, and again each time its free values
    // fall by another tenth of that level.
    void poolsLow(const std::vector<PoolWarning>& pools) override;

private:
    std::string headerRow() const;
    std::string row(const SlotLine& line) const;
    void redraw(const std::vector<SlotLine>& lines);
    void printChanges(const std::vector<SlotLine>& lines);

    std::ostream& err_;
    bool terminal_;
    bool loop_;
    int drawnRows_ = 0;
    std::vector<std::string> shownPhases_;
    std::vector<std::string> shownCodes_;
    std::vector<std::string> shownRows_;
    std::map<std::string, std::int64_t> shownLow_; // each low pool, with the free values last said
};

// "87.3 KB/s", "1.12 MB/s", "-" for none.
std::string rateText(double bytesPerSecond);

// `text` in `width` bytes: as it is when it fits, else "..." and its end.
std::string endKept(const std::string& text, std::size_t width);

} // namespace zarvex
