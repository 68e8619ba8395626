/*
 * Prints the progress of one transfer as text lines on an output stream, which is std::cerr by
 * default. start resets the counters and the clock marks. advance clamps the byte count and prints
 * a line when the transfer is complete or when at least kMinLineSpacingMs have passed since the
 * last line. finish prints the last state unless that exact count was already printed. The
 * progress-window calls map onto these three: showFacts starts a transfer, each step advances by a
 * whole block, and resetAndHide finishes.
 */
#include "app/common/stderr_progress.h"

#include "upload/uploader.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace zarvex {

namespace {

std::int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string rateText(double bytesPerSecond) {
    std::array<char, 32> text{};
    if (bytesPerSecond >= 1024.0 * 1024.0)
        std::snprintf(text.data(), text.size(), "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
    else
        std::snprintf(text.data(), text.size(), "%.1f KiB/s", bytesPerSecond / 1024.0);
    return text.data();
}

std::string durationText(std::int64_t seconds) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text.data();
}

} // namespace

StderrProgress::StderrProgress() : StderrProgress(std::cerr, steadyMs) {}

StderrProgress::StderrProgress(std::ostream& out) : StderrProgress(out, steadyMs) {}

StderrProgress::StderrProgress(std::ostream& out, NowMs nowMs) : out_(out), nowMs_(std::move(nowMs)) {}

void StderrProgress::start(const std::string& file, std::int64_t size) {
    visible_ = true;
    fileName_ = file;
    size_ = std::max<std::int64_t>(size, 0);
    sent_ = 0;
    // -1 matches no byte count, so finish still prints a transfer that never advanced past 0
    // bytes.
    printedSent_ = -1;
    steps_ = 0;
    startMs_ = nowMs_();
    lastLineMs_ = startMs_;
}

void StderrProgress::advance(std::int64_t bytesSent) {
    // The count is clamped to [0, size_], so a last step counting a whole block past the end still
    // reads as the full size and prints the final line.
    sent_ = std::clamp<std::int64_t>(bytesSent, 0, size_);
    const std::int64_t now = nowMs_();
    if (sent_ == size_ || now - lastLineMs_ >= kMinLineSpacingMs)
        print();
}

void StderrProgress::finish() {
    if (visible_ && sent_ != printedSent_)
        print();
    visible_ = false;
}

void StderrProgress::showFacts(const ImageRecord& image, int) {
    start(image.fileName.str(), image.size);
}

void StderrProgress::step() {
    ++steps_;
    advance(std::int64_t(steps_) * Uploader::kBlockSize);
}

void StderrProgress::resetAndHide() {
    finish();
    steps_ = 0;
}

std::string StderrProgress::progressLine() const {
    const std::int64_t sent = sent_;
    // An empty file reads as 100%, with no division by zero.
    const int percent = size_ > 0 ? static_cast<int>(sent * 100 / size_) : 100;
    std::string line = "Upload " + fileName_ + ": " + std::to_string(sent) + " of " + std::to_string(size_) +
                       " bytes (" + std::to_string(percent) + "%)";
    const std::int64_t elapsedMs = nowMs_() - startMs_;
    if (elapsedMs <= 0 || sent <= 0)
        return line;
    const double rate = double(sent) * 1000.0 / double(elapsedMs);
    // Seconds left, rounded. For example, 1000 of 4000 bytes in 2000 ms is 500 B/s, so the 3000
    // bytes left take 6 s, shown as 0:06.
    const auto left = static_cast<std::int64_t>(double(size_ - sent) / rate + 0.5);
    return line + ", " + rateText(rate) + ", " + durationText(left) + " left";
}

void StderrProgress::print() {
    out_ << progressLine() << '\n' << std::flush;
    printedSent_ = sent_;
    lastLineMs_ = nowMs_();
}

} // namespace zarvex
