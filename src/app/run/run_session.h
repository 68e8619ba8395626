#pragma once
// What a run records as it goes: every message and question, and one entry per _LD with
// the image's facts, the bytes that went out, its time and its outcome. Each event also
// goes to the transcript.

#include "app/common/run_record.h"
#include "app/run/transcript.h"
#include "upload/image_record.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zarvex {

class RunSession {
public:
    // `clockMs` times the loads: the loader's clock, virtual in a simulated run.
    RunSession(RunRecord& record, Transcript& transcript, const ImageRecord& image,
               std::function<std::int64_t()> clockMs);

    void message(const std::string& text, bool error);
    void question(const std::string& text, const std::string& answer);

    // The events of one _LD, in this order; transferStarted and blockSent may repeat.
    void loadStarted(bool raw);
    void headerSent(const std::string& header);
    void transferStarted();
    void blockSent(int count, bool sent);
    void loadEnded(bool goOn, bool interrupted);

    // The first message that reported a failure, as shown.
    const std::optional<std::string>& firstError() const { return firstError_; }
    std::int64_t bytesSent() const;

private:
    void takeImageFacts(LoadEntry& load) const;
    std::string loadResult(const LoadEntry& load, bool goOn, bool interrupted) const;

    RunRecord& record_;
    Transcript& transcript_;
    const ImageRecord& image_;
    std::function<std::int64_t()> nowMs_;
    std::optional<std::string> firstError_;
    // The _LD in progress.
    bool inLoad_ = false;
    std::optional<std::string> loadError_;
    std::int64_t loadStartMs_ = 0;
    std::int64_t lastBlockMs_ = 0;
    int blocks_ = 0;
};

} // namespace zarvex
