#pragma once
// The progress of `zarvex run` on stderr: a bar redrawn in place (bar, bytes, %, rate,
// time left), plain lines, or nothing. Every mode tells the record when a transfer starts.

#include "app/common/run_options.h"
#include "app/common/stderr_progress.h"

#include <functional>
#include <iosfwd>
#include <sstream>

namespace zarvex {

class RunProgress : public ProgressDisplay {
public:
    static constexpr std::int64_t kRedrawMs = 100;
    static constexpr int kBarWidth = 24;

    // `mode` must not be Auto: resolve it first with resolveProgressMode.
    RunProgress(ProgressMode mode, std::ostream& err);

    void showFacts(const ImageRecord& image, int maximum) override;
    void step() override;
    void resetAndHide() override;
    bool isVisible() const override { return visible_; }

    // A transfer of `image` starts.
    std::function<void(const ImageRecord& image)> onShow;

private:
    void drawBar();

    ProgressMode mode_;
    std::ostream& err_;
    std::ostringstream discarded_;
    StderrProgress lines_;
    bool visible_ = false;
    std::int64_t size_ = 0;
    int steps_ = 0;
    std::int64_t lastDrawMs_ = 0;
};

// Auto is a bar on a terminal and lines otherwise.
ProgressMode resolveProgressMode(ProgressMode mode, bool stderrIsTerminal);

} // namespace zarvex
