/*
 * Sends a batch of runs with one insertAll call and reacts to how it fails. When the server still
 * answers, a run was refused, so each run is then sent alone. When the connection is lost, it is
 * reopened through Reconnects and the whole batch is sent again. Reconnects keeps the tries left
 * across batches, and a batch that goes through gives them back.
 */
#include "app/record/batch_retry.h"

#include <thread>

namespace zarvex {

bool Reconnects::reopen(ResultsDatabase& db, std::string& error) {
    if (left_ == 0) {
        if (!quickTry_ || policy_.times == 0)
            return false;
        // The pause-free try is spent here, so a batch gets at most one of them; beginBatch gives
        // it back for the next batch.
        quickTry_ = false;
        return db.open(error);
    }
    while (left_ > 0) {
        const int spent = policy_.times - left_;
        --left_;
        // Try k (counting from 0) waits firstPause times 2^k: with kAwaitRestart that is 250, 500,
        // 1000 and so on up to 16000 ms.
        std::this_thread::sleep_for(policy_.firstPause * (1 << spent));
        if (db.open(error))
            return true;
    }
    quickTry_ = false;
    return false;
}

namespace {

SentRun outcomeOf(bool added) {
    return {added ? RunFate::Added : RunFate::AlreadyThere, {}};
}

// The run alone; a lost connection is opened again while tries are left.
SentRun sendAlone(ResultsDatabase& db, const RunRow& row, Reconnects& reconnects) {
    for (;;) {
        bool added = false;
        std::string error;
        if (db.insert(row, added, error))
            return outcomeOf(added);
        // A server that answers has refused this run for good; only a lost connection is worth
        // opening again and retrying.
        if (db.answers() || !reconnects.reopen(db, error))
            return {RunFate::NotTaken, error};
    }
}

} // namespace

std::vector<SentRun> sendBatch(ResultsDatabase& db, const std::vector<RunRow>& rows, Reconnects& reconnects) {
    reconnects.beginBatch();
    std::vector<SentRun> outcomes;
    for (;;) {
        int added = 0;
        std::string error;
        std::vector<bool> fresh;
        if (db.insertAll(rows, added, error, &fresh)) {
            reconnects.refill();
            for (bool one : fresh)
                outcomes.push_back(outcomeOf(one));
            return outcomes;
        }
        if (db.answers())
            break; // the server refused a run of the batch
        if (!reconnects.reopen(db, error)) {
            outcomes.assign(rows.size(), {RunFate::NotTaken, error});
            return outcomes;
        }
    }
    for (const RunRow& row : rows)
        outcomes.push_back(sendAlone(db, row, reconnects));
    return outcomes;
}

} // namespace zarvex
