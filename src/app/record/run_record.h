#pragma once
// The result record of `zarvex run` ("schema": "zarvex.result/1"): what ran, over which
// link, every load, message and question, and how the run ended. Written as one JSON
// object when the run ends, whatever the outcome; a run of the window, the headless loader
// or `zarvex run --json FILE` writes it when it starts too, as `running`, with the process
// that runs it, so that a run whose process dies is found and settled later.

#include "app/common/bundle_entry.h"
#include "events/error_code.h"
#include "events/events.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QDateTime;

namespace zarvex {

inline constexpr const char* kResultSchema = "zarvex.result/1";

enum class RunResult { Ok, Failed, NoUnit, LinkLost, Interrupted, Usage, Refused, Running };

// "ok", "failed", "no-unit", "link-lost", "interrupted", "usage", "refused", "running".
const char* resultName(RunResult result);
// 0, 1, 3, 4, 128 + the signal, 2, 5; a running record has none (its JSON says null).
int exitCodeFor(RunResult result, int signal);

struct LoadEntry {
    bool raw = false; // sent as it is, without a load header
    std::string file; // absolute path
    std::string sha256;
    std::int64_t size = 0;
    std::optional<std::string> checksum; // the header's hex text
    std::optional<std::string> address;
    std::optional<std::string> version;
    std::optional<std::string> header; // the line sent, without its line end
    std::int64_t bytesSent = 0;
    double seconds = 0;
    std::string result = "ok";          // ok, failed, cancelled, file-error
    std::optional<ErrorCode> errorCode; // none when the load is ok
    std::optional<std::string> message;
};

struct MessageEntry {
    std::string at;
    std::string level; // error or info
    std::string text;
};

// A query that went to the unit, its reply (line ends taken out) and when it came.
struct QueryEntry {
    std::string query;
    std::string reply;
    std::string at;
};

struct QuestionEntry {
    std::string text;
    std::string answer; // ok, cancel, yes or no
};

// A serial port that went away and came back during the run.
struct ReconnectEntry {
    std::string at;     // when it was open again
    double afterS = 0;  // how long it was waited for
    std::string device; // the device opened again
};

struct LinkEntry {
    bool tcp = false;
    bool simulated = false; // the unit model in process (--port sim)
    bool remote = false;    // a remote serial port (rfc2217://)
    std::string port;       // serial: as given (or the COM port found); tcp, remote: unused
    std::string device;     // serial: the resolved path
    int baud = 0;
    std::string host; // tcp, remote: an IPv6 literal without brackets
    int tcpPort = 0;
};

// The process that runs a run: enough to tell later whether it is still there.
struct ProcessEntry {
    std::string host;
    std::int64_t pid = 0;
    std::string bootId; // the kernel's boot id; empty where it cannot be read
};

struct RunRecord {
    std::string runId; // a UUID made when the run starts
    RunResult result = RunResult::Ok;
    int exitCode = 0;
    std::optional<ErrorCode> errorCode; // none when the run is ok
    std::string startedAt;
    std::string endedAt;
    double durationS = 0;
    bool simulated = false;
    std::string waits = "fixed";              // how the run waited for the unit: fixed or prompt
    std::optional<double> estimatedDurationS; // simulated runs: the run at the line's pace
    std::string scriptPath;
    std::optional<std::string> scriptSha256;
    std::optional<BundleEntry> bundle; // null for a plain script
    std::optional<LinkEntry> link;
    std::optional<std::string> lastReply;
    std::optional<std::string> unitId; // the reply to --unit-id's query
    // The unit-data values taken for this run, pool and what the record keeps of the value
    // (an HMAC for a secret pool), and the pools whose value may have reached the unit: each
    // is listed before the first byte of a command that carries it goes out.
    std::vector<std::pair<std::string, std::string>> unitData;
    std::vector<std::string> unitDataSent;
    std::vector<QueryEntry> queries;
    std::vector<LoadEntry> loads;
    std::vector<MessageEntry> messages;
    std::vector<QuestionEntry> questions;
    std::vector<ReconnectEntry> reconnects;
    std::optional<std::string> transcriptPath;
    std::optional<ProcessEntry> process; // this run's process, from its start
    std::optional<std::string> error;    // the summary line's reason; null when the run succeeded
    std::optional<ErrorPlace> errorAt;   // where in the script the run failed
};

// {file, line, command}, or null.
QJsonValue errorPlaceJson(const std::optional<ErrorPlace>& place);

// The record as a JSON object, and as indented JSON text ending with a line end.
QJsonObject recordObject(const RunRecord& record);
std::string recordJson(const RunRecord& record);

// ISO 8601 in UTC with milliseconds and Z: 2026-12-12T19:05:38.123Z.
std::string utcStamp(const QDateTime& time);
// The same for a time in milliseconds since 1970; formatted by hand, since every line of a
// transcript and an events file carries one: the date and seconds are kept per thread, so
// that only the milliseconds are written anew within a second.
std::string utcStampMs(std::int64_t msSinceEpoch);
std::string utcNow();
// This process: host name, pid and boot id.
ProcessEntry thisProcess();

// The SHA-256 of a file in lower-case hex; nullopt when it cannot be read.
std::optional<std::string> fileSha256(const std::string& path);

} // namespace zarvex
