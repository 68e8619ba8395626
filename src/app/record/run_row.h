#pragma once
// One run as the results database keeps it: where it ran (station, slot, port, device,
// USB serial number), when, which script or release bundle, each image loaded, the unit's
// id and last reply, and how it ended, with its error code and the whole record. Built from
// the typed record where the run is ours (`zarvex run`, the window, the headless loader) and
// from the record's JSON where it is read from a file (the station, an import); the two
// agree field for field.

#include "app/record/run_record.h"

#include <QJsonObject>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarvex {

struct LoadRow {
    std::string file;
    std::optional<std::string> sha256;
    std::int64_t size = 0;
    std::optional<std::string> checksum;
    std::int64_t bytesSent = 0;
    std::string result;
    std::optional<std::string> version; // the load's _LV text
};

struct RunRow {
    std::string runId; // unique; a second write of the same run is ignored
    std::string station;
    std::optional<std::string> slot;
    std::string port;
    std::optional<std::string> device;
    std::optional<std::string> serial;
    std::string startedAt;
    std::string endedAt;
    double durationS = 0;
    std::string scriptPath;
    std::optional<std::string> scriptSha256;
    std::optional<std::string> lastReply;
    std::optional<std::string> unitId; // the reply to --unit-id
    std::optional<std::string> bundleSha256;
    std::optional<std::string> bundleLabel;
    std::string result;
    int exitCode = 0;
    std::optional<std::string> error;
    std::optional<std::string> errorCode; // the id of the run's ErrorCode; none when ok
    std::optional<std::string> waits;     // fixed or prompt
    std::optional<std::string> record;    // the whole record as compact JSON
    std::optional<std::string> runFolder; // the folder that holds the record file
    std::vector<LoadRow> loads;
};

// Where a run took place, as far as its record does not say.
struct RunPlace {
    std::string station; // empty: this host's name
    std::optional<std::string> slot;
    std::string port;                  // empty: the port the record names
    std::optional<std::string> folder; // the folder of the record file, when there is one
};

// The USB serial numbers of devices, each looked up once: the system's answer takes
// milliseconds (Qt lists every serial port to find one), too long to ask again for each of
// thousands of records that name the same few devices.
class UsbSerialNumbers {
public:
    std::optional<std::string> of(const std::string& device);

private:
    std::map<std::string, std::optional<std::string>> known_;
};

// The row of a "zarvex.result/1" record; a new unique id, and the USB serial number of
// the record's device where the system knows one (from `serials` when given).
RunRow runRowFromRecord(const QJsonObject& record, const RunPlace& place,
                        UsbSerialNumbers* serials = nullptr);
// The same row from the typed record, without going through its JSON text.
RunRow runRowOf(const RunRecord& record, const RunPlace& place);

// This host's name, the default station name.
std::string hostName();

// The USB serial number of a serial device (any name of it); nullopt when it has none.
std::optional<std::string> usbSerialOf(const std::string& device);

} // namespace zarvex
