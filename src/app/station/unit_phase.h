#pragma once
// The phase of one unit's run, read from the run's events (its --events file) as they are
// written: probing until the script's first line, entering loader until the unit has shown
// its loader prompt (a _TC that went well, or a load), loader while the rest of the script
// runs, loading n % from a load's start to its last block, waiting for prompt after it,
// done when the run has ended. Also the rate of the load in progress, from the events' times, the
// error code of the run's first failure the moment it is reported, and the unit's id as
// soon as the run has asked for it.

#include "app/station/station_observer.h"

#include <QJsonObject>

#include <cstdint>
#include <string>

namespace zarvex {

class UnitPhase {
public:
    // Takes one event object of the zarvex.event/1 stream.
    void take(const QJsonObject& event);
    // Takes one line of the stream. A load-progress line, which comes once a block, is read
    // without a JSON document when it is as `zarvex run` writes it; any other line is parsed.
    void takeLine(const QByteArray& line);

    // One of Probing, EnteringLoader, Loader, Loading, AwaitingPrompt and Done.
    SlotPhase kind() const { return kind_; }
    int percent() const { return percent_; }
    // Of the current or last load: the bytes sent and the image's size (0 before a block).
    std::int64_t bytesSent() const { return sent_; }
    std::int64_t size() const { return size_; }
    // Bytes per second of the blocks of the current or last load; 0 before two blocks.
    double bytesPerSecond() const;
    // "probing", "entering loader", "loader", "loading 42 %", "waiting for prompt", "done".
    std::string text() const;
    // The error code of the first failure reported ("failure", a failed "load-ended"), or at
    // the end the run's own; empty while all is well.
    const std::string& errorCode() const { return errorCode_; }
    // The unit's id from the --unit-id query, as the run took it from the reply; empty
    // until it is answered, and when the reply gave none.
    const std::string& unitId() const { return unitId_; }
    // The run's id from its first event; empty before it.
    const std::string& runId() const { return runId_; }

private:
    void takeProgress(const QJsonObject& event);
    void takeProgress(std::int64_t sent, std::int64_t size, std::int64_t atMs);
    void takeScriptLine(const QJsonObject& event);

    SlotPhase kind_ = SlotPhase::Probing;
    int percent_ = 0;
    std::int64_t firstBlockMs_ = -1;
    std::int64_t lastBlockMs_ = -1;
    std::int64_t firstBytes_ = 0;
    std::int64_t lastBytes_ = 0;
    std::int64_t sent_ = 0;
    std::int64_t size_ = 0;
    std::string errorCode_;
    std::string unitId_;
    std::string runId_;
    // A _TC line runs: the next line means it met the loader prompt, unless it failed.
    bool loaderTest_ = false;
    bool loaderTestFailed_ = false;
};

} // namespace zarvex
