#pragma once
// The progress of a transfer as lines on stderr: the bytes sent, the share done, the rate
// and the time left. Lines are spaced out so that a long transfer does not flood the log;
// the last state of a transfer is always printed. `zarvex run` feeds it from the events of
// the transfer; the headless loader shows it as its progress window.

#include "upload/progress.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace zarvex {

class StderrProgress : public ProgressDisplay {
public:
    using NowMs = std::function<std::int64_t()>;
    static constexpr std::int64_t kMinLineSpacingMs = 250;

    // Defaults: std::cerr and a monotonic clock.
    StderrProgress();
    explicit StderrProgress(std::ostream& out);
    StderrProgress(std::ostream& out, NowMs nowMs);

    // A transfer of `size` bytes of `file` begins.
    void start(const std::string& file, std::int64_t size);
    // `bytesSent` bytes of it have gone out.
    void advance(std::int64_t bytesSent);
    // The transfer is over.
    void finish();

    // As the progress window: every step but the last stands for a whole block.
    void showFacts(const ImageRecord& image, int maximum) override;
    void step() override;
    void resetAndHide() override;
    bool isVisible() const override { return visible_; }

    // One progress line, without its line end: "name: 4000 of 4500 bytes (88%), ...".
    std::string progressLine() const;
    std::int64_t size() const { return size_; }
    std::int64_t bytesSent() const { return sent_; }

private:
    void print();

    std::ostream& out_;
    NowMs nowMs_;
    bool visible_ = false;
    std::string fileName_;
    std::int64_t size_ = 0;
    std::int64_t sent_ = 0;
    std::int64_t printedSent_ = -1;
    int steps_ = 0;
    std::int64_t startMs_ = 0;
    std::int64_t lastLineMs_ = 0;
};

} // namespace zarvex
