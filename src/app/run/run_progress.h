#pragma once
// The progress of `zarvex run` on stderr, fed by the transfer's events: a bar redrawn in
// place (bar, bytes, %, rate, time left), plain lines, or nothing. The bar never shares a
// line with anything else: while it is up, every other write to stderr (and to stdout on
// the same terminal) first clears it, and it is drawn again below on the next progress; a
// line the others left open is ended before the bar is drawn.

#include "app/common/run_options.h"
#include "app/common/stderr_progress.h"
#include "events/events.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <vector>

namespace zarvex {

class RunProgress {
public:
    static constexpr std::int64_t kRedrawMs = 100;
    static constexpr int kBarWidth = 24;

    // `mode` must not be Auto: resolve it first with resolveProgressMode. With the bar,
    // `err` is watched for other writers until this object goes.
    RunProgress(ProgressMode mode, std::ostream& err);
    ~RunProgress();
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    // `out` writes to the bar's terminal too (stdout on the same terminal): watched as well.
    void shareLineWith(std::ostream& out);

    // Follows transfer started, progress and transfer ended; other events pass by.
    void take(const Event& event);

private:
    class Watch;
    void start(const TransferStartedEvent& started);
    void advance(const LoadProgressEvent& progress);
    void finish();
    void drawBar();
    void watch(std::ostream& stream);
    // Another writer is about to write: the bar's line is cleared.
    void beforeOthers();
    void afterOthers(char last);

    ProgressMode mode_;
    std::ostream& err_;
    std::ostream bar_; // stderr itself, past the watch
    std::vector<std::unique_ptr<Watch>> watches_;
    bool barShown_ = false;   // the bar is on the terminal's current line
    bool othersOpen_ = false; // another writer's line is not ended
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
