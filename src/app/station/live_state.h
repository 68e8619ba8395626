#pragma once
// The station's live state in its results database, for the line's page: the station run's
// row (script or bundle, heartbeat, totals, end) and a row a slot (phase, unit id, progress,
// run id, last error code). One writer thread with its own connection takes the newest
// snapshot the station hands it and writes what changed in one transaction: a change of
// phase when it happens, a load's progress at most once a second a slot, the heartbeat
// every two seconds. update() only copies the snapshot under a lock, so that the slots never
// wait on the database; a database that is away costs the live view alone (the writer tries
// again every few seconds), and the runs' records keep their own path.

#include "app/record/results_target.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zarvex {

struct LiveStation {
    std::string name;
    std::string host;
    std::int64_t pid = 0;
    std::string startedAt; // the station's start, as its summary gives it: part of the key
    std::string scriptPath;
    std::optional<std::string> scriptSha256;
    std::optional<std::string> bundleLabel;
    std::optional<std::string> bundleSha256;
};

struct LiveSlot {
    std::string slot;
    std::string phase; // the board's words: "waiting", "loading", "done", ...
    std::string unitId;
    double progress = 0; // of the load in progress, 0 to 1
    std::string runId;
    std::string errorCode;

    bool sameBesidesProgress(const LiveSlot& other) const {
        return slot == other.slot && phase == other.phase && unitId == other.unitId && runId == other.runId &&
               errorCode == other.errorCode;
    }
};

struct LiveSnapshot {
    std::vector<LiveSlot> slotStates;
    int ok = 0;
    int failed = 0;
};

class LiveStateWriter {
public:
    // `heartbeat` and `progressEvery` are the writer's cadences; the defaults are the
    // station's.
    LiveStateWriter(ResultsTarget target, LiveStation station,
                    std::chrono::milliseconds heartbeat = std::chrono::seconds(2),
                    std::chrono::milliseconds progressEvery = std::chrono::seconds(1));
    // Writes the end (when end() was called) and stops the thread.
    ~LiveStateWriter();
    LiveStateWriter(const LiveStateWriter&) = delete;
    LiveStateWriter& operator=(const LiveStateWriter&) = delete;

    void update(LiveSnapshot snapshot);
    // The station has ended: the last snapshot and the end are written, then the thread stops.
    void end(LiveSnapshot last);

private:
    struct Written;
    void run();
    bool connect(std::string& error);
    bool write(const LiveSnapshot& snapshot, bool ending, Written& written, std::string& error);

    ResultsTarget target_;
    LiveStation station_;
    std::chrono::milliseconds heartbeat_;
    std::chrono::milliseconds progressEvery_;
    QString connection_;
    std::mutex lock_;
    std::condition_variable wake_;
    LiveSnapshot newest_;
    // When the station last handed a snapshot: a station whose loop stands still sends no
    // heartbeat, so that the page shows it stale.
    std::chrono::steady_clock::time_point updatedAt_ = std::chrono::steady_clock::now();
    bool ending_ = false;
    std::thread thread_;
};

} // namespace zarvex
