/*
 * Decides how a run ended and writes that into its record. verdictAfterScript tests the signal,
 * then a lost link, then a missing unit, then a failure, then a stop, and the first that holds
 * wins. settleRecord copies a verdict into the record and clears the error fields when it is ok.
 * settleAndRecord settles, records in the target, and turns an ok run that landed in no database
 * into a not-recorded failure.
 */
#include "app/record/run_verdict.h"

#include "app/common/escaped_text.h"
#include "app/record/run_recorder.h"
#include "app/record/run_row.h"

#include <QFileInfo>

#include <csignal>

namespace zarvex {

Verdict verdictAfterScript(const RunOutcome& outcome, const std::string& script,
                           const ScriptSurroundings& around) {
    // A signal outranks everything else, even a failure or a lost link.
    if (around.signal != 0)
        return interruptedBySignal(around.signal);
    const std::optional<Failure>& failure = outcome.failure;
    const std::string reason =
        failure ? shownMessage(script + ":" + std::to_string(outcome.line) + ": ", failure->message) : "";
    std::optional<ErrorPlace> at;
    if (failure && outcome.line > 0)
        at = ErrorPlace{script, outcome.line, outcome.command};
    // A link that was up and then went down counts as lost even when the script reported no
    // failure.
    const bool linkDropped = around.linkUpBefore && !around.linkUpAfter;
    if (linkDropped || (failure && failure->code == ErrorCode::LinkLost))
        return {RunResult::LinkLost, ErrorCode::LinkLost, failure ? reason : "the link to the unit was lost",
                at};
    // A script that did not complete counts as stopped even without a stop request.
    const bool stopped = !outcome.completed || around.stopRequested;
    // Only a window runs a script without a link: what failed then failed for want of a unit.
    if (!around.linkUpBefore && !around.linkUpAfter && (failure || stopped))
        return {RunResult::NoUnit, ErrorCode::NoUnit, failure ? reason : "no link to a unit was open", at};
    if (failure)
        return {RunResult::Failed, failure->code, reason, at};
    // This verdict has no place, since no line failed.
    if (stopped)
        return {RunResult::Failed, ErrorCode::ScriptStopped, "the script was stopped"};
    return {};
}

Verdict interruptedBySignal(int signal) {
    return {RunResult::Interrupted, ErrorCode::Interrupted,
            signal == SIGTERM ? "stopped by SIGTERM" : "stopped by SIGINT"};
}

void settleRecord(RunRecord& record, const Verdict& verdict, int signal) {
    const bool ok = verdict.result == RunResult::Ok;
    record.result = verdict.result;
    // The signal goes to exitCodeFor too, so an interrupted run's exit status can depend on which
    // signal it was.
    record.exitCode = exitCodeFor(verdict.result, signal);
    // An ok verdict clears any code, error and place a previous settle left in the record.
    record.errorCode = ok ? std::nullopt : verdict.code;
    record.error = ok ? std::nullopt : std::optional(verdict.reason);
    record.errorAt = ok ? std::nullopt : verdict.at;
}

bool recordInResults(const std::optional<ResultsTarget>& target, const RunRecord& record, std::ostream& err,
                     const std::string& who) {
    if (!target)
        return true;
    RunPlace place;
    if (record.transcriptPath)
        place.folder = QFileInfo(QString::fromStdString(*record.transcriptPath)).absolutePath().toStdString();
    // Only Recorded::Lost counts as not recorded; any other outcome of recordRun returns true.
    return recordRun(*target, runRowOf(record, place), err, who) != Recorded::Lost;
}

Verdict settleAndRecord(RunRecord& record, Verdict verdict, int signal,
                        const std::optional<ResultsTarget>& target, std::ostream& err,
                        const std::string& who) {
    settleRecord(record, verdict, signal);
    // The database has the run's own verdict; the record and the exit status say what followed.
    if (!recordInResults(target, record, err, who) && verdict.result == RunResult::Ok) {
        verdict = {RunResult::Failed, ErrorCode::NotRecorded,
                   "the run went well but is in no results database"};
        // Settling a second time rewrites the exit status and error fields to match not-recorded.
        settleRecord(record, verdict, signal);
    }
    return verdict;
}

} // namespace zarvex
