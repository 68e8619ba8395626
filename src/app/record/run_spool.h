#pragma once
// The spool: runs that could not be written to their results database yet, in the local
// SQLite file $XDG_DATA_HOME/zarvex/unsent.sqlite (~/.local/share/zarvex/unsent.sqlite),
// each with the database it is meant for. A run leaves the spool once that database has it:
// the station pushes its own as soon as the server answers again, `zarvex results push`
// sends those of the database it is given. Runs kept by an older program carry no target;
// any push takes them.

#include "app/record/batch_retry.h"
#include "app/record/results_database.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarvex {

// $XDG_DATA_HOME/zarvex/unsent.sqlite, or ~/.local/share/zarvex/unsent.sqlite.
std::string unsentRunsPath();

// The name a target is kept under: the same server and database however the URL is spelled.
std::string spoolKey(const ResultsTarget& target);

class RunSpool {
public:
    explicit RunSpool(std::string path = unsentRunsPath());

    // Opens (and makes) the file.
    bool open(std::string& error);
    const std::string& path() const { return path_; }

    bool keep(const std::vector<RunRow>& rows, const ResultsTarget& target, std::string& error);

    // Whether any run for `target` (or without a target) is kept; false when the file is not there.
    bool holdsRunsFor(const ResultsTarget& target);

    struct RefusedRun {
        std::string runId;
        std::string error;
    };
    struct PushReport {
        int sent = 0;                    // new in the database
        int already = 0;                 // it had them already
        std::vector<RefusedRun> refused; // the server answered and would not take them
    };
    // Sends the runs kept for `target` to `server` (open), a page per transaction, and forgets
    // the runs of each page once the server has committed them. A run the server refuses is
    // sent alone and stays kept; the others go on. A lost connection is opened again as
    // `reconnects` allows (by default not: the caller opens it); once that fails, false with
    // `error` (the pages before are sent and forgotten). False too when any run was refused.
    // `sentIds`, when given, gets the id of every run the server holds now.
    bool push(ResultsDatabase& server, PushReport& report, std::string& error,
              std::vector<std::string>* sentIds = nullptr, const ReconnectPolicy& reconnects = {});

private:
    bool markTargets(const std::vector<RunRow>& rows, const std::string& key, std::string& error);
    bool forget(const std::vector<RunRow>& rows, std::string& error);

    std::string path_;
    std::optional<ResultsDatabase> db_;
};

// Sends every run of `source` (another SQLite file) to `server`, a page per transaction, as
// push() does; nothing is taken out of `source`.
bool pushAll(ResultsDatabase& source, ResultsDatabase& server, RunSpool::PushReport& report,
             std::string& error, const ReconnectPolicy& reconnects = {});

} // namespace zarvex
