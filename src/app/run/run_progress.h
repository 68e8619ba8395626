#pragma once
// The progress of `zarvex run` on stderr, fed by the transfer's events: a bar redrawn in
// place (bar, bytes, %, rate, time left), plain lines, or nothing.

#include "app/common/run_options.h"
#include "app/common/stderr_progress.h"
#include "events/events.h"

#include <cstdint>
#include <iosfwd>
#include <sstream>

namespace zarvex {

class RunProgress {
public:
    static constexpr std::int64_t kRedrawMs = 100;
    static constexpr int kBarWidth = 24;

    // `mode` must not be Auto: resolve it first with resolveProgressMode.
    RunProgress(ProgressMode mode, std::ostream& err);

    // Follows transfer started, progress and transfer ended; other events pass by.
    void take(const Event& event);

private:
    void start(const TransferStartedEvent& started);
    void advance(const LoadProgressEvent& progress);
    void finish();
    void drawBar();

    ProgressMode mode_;
    std::ostream& err_;
    std::ostringstream discarded_;
    StderrProgress lines_;
    bool visible_ = false;
    std::int64_t lastDrawMs_ = 0;
};

// The loader's progress window in `zarvex run`: it stays dark, since the run shows the
// transfer from its events.
class HiddenProgress : public ProgressDisplay {
public:
    void showFacts(const ImageRecord&, int) override { visible_ = true; }
    void step() override {}
    void resetAndHide() override { visible_ = false; }
    bool isVisible() const override { return visible_; }

private:
    bool visible_ = false;
};

// Auto is a bar on a terminal and lines otherwise.
ProgressMode resolveProgressMode(ProgressMode mode, bool stderrIsTerminal);

} // namespace zarvex
