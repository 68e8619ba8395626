/*
 * Passes a slot's taken values from a station to its run through an anonymous memory file.
 * handOverUnitData writes compact JSON and rewinds the file, keepAcrossExec clears close-on-exec
 * in the forked child, and takeHandedUnitData in the run reads the descriptor to its end, closes
 * it and rebuilds the data. Both sides use the same keys: run_id, values (pool, value, recorded,
 * secret), and error_code with message only when a failure is carried.
 */
#include "app/unit_data/unit_data_handoff.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zarvex {

namespace {

// Values are short; a hand-over larger than this is no station's.
constexpr qsizetype kMaxHandoffBytes = 4 * 1024 * 1024;

// error_code holds the code's text id, which the reader maps back with errorCodeFromId.
QByteArray handoffJson(const HandedUnitData& data) {
    QJsonArray values;
    for (const UnitValue& v : data.values)
        values.append(QJsonObject{{"pool", QString::fromStdString(v.pool)},
                                  {"value", QString::fromStdString(v.value)},
                                  {"recorded", QString::fromStdString(v.recorded)},
                                  {"secret", v.secret}});
    QJsonObject object{{"run_id", QString::fromStdString(data.runId)}, {"values", values}};
    if (data.failure) {
        object.insert("error_code", QString::fromUtf8(errorCodeId(data.failure->code)));
        object.insert("message", QString::fromStdString(data.failure->message));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Retries on EINTR and carries on after short writes; a write that returns 0 or fails otherwise
// stops it with false, leaving errno for systemError.
bool writeAll(int fd, const QByteArray& bytes) {
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + at, std::size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
    }
    return true;
}

} // namespace

int handOverUnitData(const HandedUnitData& data, std::string& error) {
    const int fd = ::memfd_create("zarvex-unit-data", MFD_CLOEXEC);
    if (fd < 0) {
        error = systemError("cannot make the unit data's memory file");
        return -1;
    }
    // The child inherits the same open file, offset included, so without the rewind it would start
    // reading at the end and get nothing.
    if (!writeAll(fd, handoffJson(data)) || ::lseek(fd, 0, SEEK_SET) != 0) {
        error = systemError("cannot write the unit data's memory file");
        ::close(fd);
        return -1;
    }
    return fd;
}

void keepAcrossExec(int fd) {
    // Only the descriptor flags change; if F_GETFD fails the descriptor is left as it is.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

std::optional<HandedUnitData> takeHandedUnitData(int fd, std::string& error) {
    QByteArray bytes;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = systemError("cannot read the unit data the station handed over");
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(block, n);
        // Checked after each block, so reading stops once the total passes 4 MiB.
        if (bytes.size() > kMaxHandoffBytes) {
            error = "the unit data the station handed over is larger than it can be";
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    HandedUnitData data;
    data.runId = object.value("run_id").toString().toStdString();
    for (const QJsonValue& value : object.value("values").toArray()) {
        const QJsonObject v = value.toObject();
        data.values.push_back({v.value("pool").toString().toStdString(),
                               v.value("value").toString().toStdString(),
                               v.value("recorded").toString().toStdString(), v.value("secret").toBool()});
    }
    // An unknown error id becomes PoolUnavailable, so a failure that was handed over still fails
    // the run.
    if (object.contains("error_code"))
        data.failure = Failure{errorCodeFromId(object.value("error_code").toString().toStdString())
                                   .value_or(ErrorCode::PoolUnavailable),
                               object.value("message").toString().toStdString()};
    // Unparsable or non-object JSON gives an empty object and so an empty run id, which is the
    // only read failure reported here; the descriptor is already closed.
    if (data.runId.empty()) {
        error = "the unit data the station handed over cannot be read";
        return std::nullopt;
    }
    return data;
}

} // namespace zarvex
