#pragma once
// The phase of one unit's run, read from its transcript as it is written: probing until
// the script starts, loader while the script runs, loading n % from a load header to the
// last block, waiting for prompt after it, done when the run has ended. Also the rate of
// the load in progress, from the blocks' time stamps.

#include <cstdint>
#include <string>
#include <string_view>

namespace zarvex {

class UnitPhase {
public:
    enum class Kind { Probing, Loader, Loading, AwaitingPrompt, Done };

    // Takes one transcript line, without its line end.
    void take(std::string_view line);

    Kind kind() const { return kind_; }
    int percent() const { return percent_; }
    // Bytes per second of the blocks of the current or last load; 0 before two blocks.
    double bytesPerSecond() const;
    // "probing", "loader", "loading 42 %", "waiting for prompt", "done".
    std::string text() const;
    // The same without the share: what a change of phase is judged by.
    static const char* name(Kind kind);

private:
    void takeBlock(std::string_view detail, std::int64_t atMs);

    Kind kind_ = Kind::Probing;
    int percent_ = 0;
    std::int64_t firstBlockMs_ = -1;
    std::int64_t lastBlockMs_ = -1;
    std::int64_t bytesAfterFirst_ = 0;
};

} // namespace zarvex
