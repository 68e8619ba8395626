#pragma once
// Every way a run or a load can fail, with the stable text id that records, events and
// exit summaries carry. Ids are published: never rename or reuse one; add new codes at
// the end of the table in error_code.cpp.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarvex {

enum class ErrorCode {
    Usage,                // a command line that is not understood
    UnreadableScript,     // the script or settings file cannot be read
    NoUnit,               // no port, no connection, or no prompt from the unit
    PortBusy,             // the port exists but another program holds it
    NotInLoaderMode,      // _TC: the unit did not show its loader prompt
    NoPromptBeforeUpload, // _LD: no prompt before the load header
    NoResponse,           // _QC: the unit gave no answer
    ImageUnreadable,      // the image file cannot be opened or read
    ImageChanged,         // the image file shrank during the upload
    UploadCancelled,      // the operator cancelled the transfer
    NoPromptAfterUpload,  // the unit did not take the image
    LinkLost,             // the link went away and did not come back
    EthernetStalled,      // the TCP link took no more bytes
    ScriptTooLong,        // more command lines than the script table holds
    LineTooLong,          // a command line longer than the table's row
    Interrupted,          // SIGINT or SIGTERM
    NotRecorded,          // the run went well but is in no results database
    ValueTooLong,         // a file name, load address or version too long for its field
    HeaderTooLong,        // the load header does not fit the unit's command line
    ScriptStopped,        // a command stopped the script on purpose
    BaudRefused,          // the serial device refuses the baud rate
    SerialStalled,        // the serial port takes no more bytes (buffer full, never empties, no CTS)
    CommandTimeout,       // the command timer ran out before the unit answered
    BadArgument,          // a command's argument is out of range, or a condition has no command after it
    ImageTooLarge,        // the image file is larger than its size field can say
    BundleRefused,        // a release bundle failed its check; nothing was sent
    CheckFailed,          // the check before the run found errors (or warnings, --strict); nothing was sent
    UnexpectedLoadCount,  // not as many loads went well as --expect-loads asked for
    UnitIdMissing,        // --unit-id: the unit's reply gave no id; the script did not run
    ProcessDied,          // the run's process ended without finishing its record (killed, power cut)
    PoolEmpty,            // _UD: the unit-data pool has no free value left; nothing was sent
    PoolUnavailable,      // _UD: no results database holds the pool, or it cannot be reached; nothing was sent
};

// "usage", "unreadable-script", ...
std::string_view errorCodeId(ErrorCode code);
std::optional<ErrorCode> errorCodeFromId(std::string_view id);
// Every code, in the order of the enum.
std::span<const ErrorCode> allErrorCodes();

// A failure as the place that detected it reports it: the code decides, the message is
// what the operator is shown.
struct Failure {
    ErrorCode code;
    std::string message;
};

} // namespace zarvex
