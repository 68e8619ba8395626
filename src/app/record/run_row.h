#pragma once
// One run as the results database keeps it: where it ran (station, slot, port, device,
// USB serial number), when, which script or release bundle, each image loaded, the unit's
// id and last reply, and how it ended. Built from the run's JSON record, so that
// `zarvex run --results` and the station record a run the same way.

#include <QJsonObject>

#include <cstdint>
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
    std::vector<LoadRow> loads;
};

// Where a run took place, as far as its record does not say.
struct RunPlace {
    std::string station; // empty: this host's name
    std::optional<std::string> slot;
    std::string port; // empty: the port the record names
};

// The row of a "zarvex.result/1" record; a new unique id, and the USB serial number of
// the record's device where the system knows one.
RunRow runRowFromRecord(const QJsonObject& record, const RunPlace& place);

// This host's name, the default station name.
std::string hostName();

// The USB serial number of a serial device (any name of it); nullopt when it has none.
std::optional<std::string> usbSerialOf(const std::string& device);

} // namespace zarvex
