#pragma once
// The runs folder read back for the Runs window: the newest runs first, each with what its
// zarvex.result/1 record says (time, script, port, result and error code, loads, duration).
// A run under way has its record, `running`, from its start; a folder without a record (a
// run only beginning, or one whose program died before it) and a record that cannot be read
// are listed as such, with why; nothing in the folder stops the listing.

#include <QDateTime>

#include <string>
#include <vector>

namespace zarvex {

struct RecordedRun {
    enum class State {
        Recorded,   // the record was read
        NoRecord,   // the folder has no result.json
        Unreadable, // result.json is there but is not a readable record
    };
    State state = State::Recorded;
    std::string problem; // why it is not Recorded
    std::string folder;  // absolute
    QDateTime started;   // the record's start, else the time in the folder's name; UTC
    std::string script;  // the script's file name
    std::string scriptPath;
    std::string port;   // COM1 (/dev/ttyUSB0), /dev/ttyUSB0 (Other port), tcp://HOST:PORT, sim, none
    std::string result; // ok, failed, no-unit, ...; "no record" or "unreadable" otherwise
    std::string errorCode;
    int exitCode = 0;
    int loads = 0;
    int loadsOk = 0;
    double durationS = 0;
    std::string transcript; // its path when the folder has one, else empty
};

// A record that cannot be read is never larger than this.
inline constexpr qint64 kMaxRecordBytes = 16 * 1024 * 1024;
inline constexpr int kListedRuns = 500;

// The newest `limit` runs under `root`, newest first. Only folders named as the window names
// them (YYYYmmddTHHMMSSZ-SCRIPT) count; a missing root is an empty list.
std::vector<RecordedRun> readRecordedRuns(const std::string& root, int limit = kListedRuns);

// One run's folder.
RecordedRun readRecordedRun(const std::string& folder);

// The record's result, or "no record" / "unreadable": what the Runs window filters by.
std::string resultName(const RecordedRun& run);
// The same with the error code: "failed (no-prompt-after-upload)", "ok", "no-unit", "no record".
std::string resultText(const RecordedRun& run);

} // namespace zarvex
