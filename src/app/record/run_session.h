#pragma once
// The record of a run, built from its events: every message and question, each serial
// port that came back, and one entry per _LD with the image's facts, the bytes that went
// out, its time and its outcome as the load reported it.

#include "app/record/run_record.h"
#include "events/events.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zarvex {

class RunSession {
public:
    // `clockMs` times the loads: the loader's clock, virtual in a simulated run. `shown`
    // is a message as the run shows it (its place in front).
    RunSession(RunRecord& record, std::function<std::int64_t()> clockMs,
               std::function<std::string(const std::string& text)> shown);

    void take(const Event& event);
    // The run is cut off in the middle (the window closes during it): a load still under way
    // ends as cancelled with what it had sent, with this code and message.
    void cutOff(ErrorCode code, const std::string& message);

    std::int64_t bytesSent() const;

private:
    void message(const MessageEvent& event);
    void loadStarted(const LoadStartedEvent& event);
    void headerSent(const HeaderSentEvent& event);
    void transferStarted(const TransferStartedEvent& event);
    void progress(const LoadProgressEvent& event);
    void loadEnded(const LoadEndedEvent& event);
    void takeImageFacts(LoadEntry& load) const;

    RunRecord& record_;
    std::function<std::int64_t()> nowMs_;
    std::function<std::string(const std::string&)> shown_;
    // The _LD in progress.
    bool inLoad_ = false;
    LoadStartedEvent started_;
    std::int64_t transferSize_ = 0;
    std::int64_t loadStartMs_ = 0;
    std::int64_t lastBlockMs_ = 0;
};

} // namespace zarvex
