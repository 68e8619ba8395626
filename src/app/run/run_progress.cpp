#include "app/run/run_progress.h"

#include "upload/uploader.h"

#include <QDateTime>

#include <algorithm>
#include <iostream>

namespace zarvex {

namespace {

std::int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

ProgressMode resolveProgressMode(ProgressMode mode, bool stderrIsTerminal) {
    if (mode != ProgressMode::Auto)
        return mode;
    return stderrIsTerminal ? ProgressMode::Bar : ProgressMode::Lines;
}

RunProgress::RunProgress(ProgressMode mode, std::ostream& err)
    : mode_(mode), err_(err), lines_(mode == ProgressMode::Lines ? err : discarded_, nowMs) {}

void RunProgress::showFacts(const ImageRecord& image, int maximum) {
    visible_ = true;
    size_ = std::max<std::int64_t>(image.size, 0);
    steps_ = 0;
    lastDrawMs_ = 0;
    lines_.showFacts(image, maximum);
    if (onShow)
        onShow(image);
    if (mode_ == ProgressMode::Bar)
        drawBar();
}

void RunProgress::step() {
    ++steps_;
    lines_.step();
    discarded_.str({});
    const bool last = std::int64_t(steps_) * Uploader::kBlockSize >= size_;
    if (mode_ == ProgressMode::Bar && (last || nowMs() - lastDrawMs_ >= kRedrawMs))
        drawBar();
}

void RunProgress::resetAndHide() {
    if (!visible_)
        return;
    if (mode_ == ProgressMode::Bar) {
        drawBar();
        err_ << '\n' << std::flush;
    }
    lines_.resetAndHide();
    discarded_.str({});
    visible_ = false;
}

void RunProgress::drawBar() {
    const std::int64_t sent = std::min<std::int64_t>(std::int64_t(steps_) * Uploader::kBlockSize, size_);
    const int filled = size_ > 0 ? int(sent * kBarWidth / size_) : kBarWidth;
    const std::string bar =
        std::string(std::size_t(filled), '#') + std::string(std::size_t(kBarWidth - filled), '-');
    // The line is cleared to its end, so that a shorter line leaves nothing behind.
    err_ << "\r[" << bar << "] " << lines_.progressLine() << "\x1b[K" << std::flush;
    lastDrawMs_ = nowMs();
}

} // namespace zarvex
