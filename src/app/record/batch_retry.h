#pragma once
// A batch of runs sent so that it survives the server: in one transaction; when that fails
// and the server still answers, a run of the batch was refused, so each run is sent alone and
// only the refused ones fail; when the connection is lost (a server that restarts), it is
// opened again, a bounded number of times with growing pauses, and the batch sent again.
// The database's unique run id keeps a run sent twice once, so a batch whose commit was lost
// with the connection is sent again safely: its runs come back as there already.

#include "app/record/results_database.h"

#include <chrono>
#include <string>
#include <vector>

namespace zarvex {

// How often a lost connection is opened again before the runs are given up, with the pause
// before the first try; each pause is twice the one before. None: a lost connection is the
// caller's to open again (the station's writer, whose watchdog watches its connection).
struct ReconnectPolicy {
    int times = 0;
    std::chrono::milliseconds firstPause{0};
};
// For an import or a push by hand: a server that restarts is back within about half a minute
// (0.25 + 0.5 + ... + 16 s).
inline constexpr ReconnectPolicy kAwaitRestart{7, std::chrono::milliseconds{250}};

// The tries left to open a lost connection, spent across batches and given back by a batch
// that went through, so that a server that is gone for good costs the waits once, not once a
// batch.
class Reconnects {
public:
    explicit Reconnects(ReconnectPolicy policy) : policy_(policy), left_(policy.times) {}
    // Opens `db` again, pausing before each try; false with `error` when the tries are used
    // up. With none left, a batch still gets one try without a pause (the server may be back),
    // unless the policy allows no tries at all.
    bool reopen(ResultsDatabase& db, std::string& error);
    void beginBatch() { quickTry_ = true; }
    void refill() { left_ = policy_.times; }

private:
    ReconnectPolicy policy_;
    int left_;
    bool quickTry_ = true;
};

enum class RunFate { Added, AlreadyThere, NotTaken };

// What became of one run of a batch.
struct SentRun {
    RunFate fate = RunFate::NotTaken;
    std::string error; // why it was not taken
};

// The fate of each of `rows`, in their order.
std::vector<SentRun> sendBatch(ResultsDatabase& db, const std::vector<RunRow>& rows, Reconnects& reconnects);

} // namespace zarvex
