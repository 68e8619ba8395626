#include "app/run/run_progress.h"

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

void RunProgress::take(const Event& event) {
    if (const auto* started = std::get_if<TransferStartedEvent>(&event))
        start(*started);
    else if (const auto* progress = std::get_if<LoadProgressEvent>(&event))
        advance(*progress);
    else if (std::holds_alternative<TransferEndedEvent>(event))
        finish();
}

void RunProgress::start(const TransferStartedEvent& started) {
    visible_ = true;
    lastDrawMs_ = 0;
    lines_.start(started.file, started.size);
    if (mode_ == ProgressMode::Bar)
        drawBar();
}

void RunProgress::advance(const LoadProgressEvent& progress) {
    if (!visible_)
        return;
    lines_.advance(progress.bytesSent);
    discarded_.str({});
    const bool last = lines_.bytesSent() >= lines_.size();
    if (mode_ == ProgressMode::Bar && (last || nowMs() - lastDrawMs_ >= kRedrawMs))
        drawBar();
}

void RunProgress::finish() {
    if (!visible_)
        return;
    if (mode_ == ProgressMode::Bar) {
        drawBar();
        err_ << '\n' << std::flush;
    }
    lines_.finish();
    discarded_.str({});
    visible_ = false;
}

void RunProgress::drawBar() {
    const std::int64_t size = lines_.size();
    const std::int64_t sent = lines_.bytesSent();
    const int filled = size > 0 ? int(sent * kBarWidth / size) : kBarWidth;
    const std::string bar =
        std::string(std::size_t(filled), '#') + std::string(std::size_t(kBarWidth - filled), '-');
    // The line is cleared to its end, so that a shorter line leaves nothing behind.
    err_ << "\r[" << bar << "] " << lines_.progressLine() << "\x1b[K" << std::flush;
    lastDrawMs_ = nowMs();
}

} // namespace zarvex
