#pragma once
// How a run ended, decided once for `zarvex run` and the window's runs: the verdict comes
// from the script's outcome, the link before and after it, the stop and a signal, never
// from a message. It sets the record's result, exit status, error code and place, and a
// run asked to go into a results database that is in none is not reported as ok.

#include "app/record/results_target.h"
#include "app/record/run_record.h"
#include "script/script_engine.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace zarvex {

// How a run ended: what the record, the last event and the exit status say.
struct Verdict {
    Verdict() = default;
    Verdict(RunResult result_, std::optional<ErrorCode> code_, std::string reason_,
            std::optional<ErrorPlace> at_ = std::nullopt)
        : result(result_), code(code_), reason(std::move(reason_)), at(std::move(at_)) {}

    RunResult result = RunResult::Ok;
    std::optional<ErrorCode> code;
    std::string reason;           // the summary line's, empty when ok
    std::optional<ErrorPlace> at; // where in the script, when the failure has a place there
};

// What is known of the run around the script: the link when it began and when it ended,
// whether a stop was asked for, and the signal seen (0: none).
struct ScriptSurroundings {
    bool linkUpBefore = false;
    bool linkUpAfter = false;
    bool stopRequested = false;
    int signal = 0;
};

// `script` names the script in the reason and the place ("load.sld:7: ..."). A signal makes
// the run interrupted; a link that went down (or a link-lost failure) link-lost; a failure
// met while no link was ever up no-unit; any other failure failed with its code; a script
// stopped before its end failed as script-stopped; the rest ok.
Verdict verdictAfterScript(const RunOutcome& outcome, const std::string& script,
                           const ScriptSurroundings& around);

// Stopped by SIGINT or SIGTERM.
Verdict interruptedBySignal(int signal);

// Writes the verdict into the record: result, exit status, error code, error and place.
void settleRecord(RunRecord& record, const Verdict& verdict, int signal);

// False when `target` is there and the run is in no database afterwards; notes on `err`,
// each line starting with `who`. Without a target: true.
bool recordInResults(const std::optional<ResultsTarget>& target, const RunRecord& record, std::ostream& err,
                     const std::string& who);

// Settles the record, then records it in `target`: a run that went well but is in no
// database has not done all it was asked to, and is settled again as not-recorded. The
// verdict that holds.
Verdict settleAndRecord(RunRecord& record, Verdict verdict, int signal,
                        const std::optional<ResultsTarget>& target, std::ostream& err,
                        const std::string& who);

} // namespace zarvex
