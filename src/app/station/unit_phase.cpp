/*
 * Turns a run's event stream into one unit's displayed state. takeLine reads a load-progress line
 * in its exact written form with sscanf, and parses any other line as JSON and hands it to take.
 * take moves kind_ through the phases and records the run id, unit id and error code. The two
 * takeProgress overloads keep the percent, byte counts and first and last block times that
 * bytesPerSecond divides. Once kind_ is Done, no later event changes anything.
 */
#include "app/station/unit_phase.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>
#include <array>
#include <cstdio>

namespace zarvex {

namespace {

std::int64_t eventMs(const QJsonObject& event) {
    const QDateTime at = QDateTime::fromString(event.value("t").toString(), Qt::ISODateWithMs);
    return at.isValid() ? at.toMSecsSinceEpoch() : -1;
}

// "2026-12-14T03:21:31.929Z" in milliseconds since 1970; -1 when it is not such a time.
std::int64_t stampMs(const char* text) {
    // All seven fields must be filled and %n must reach 24, the full length of the form, so a
    // shorter or longer text gives -1 rather than a partial time.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0, length = 0;
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &year, &month, &day, &hour, &minute, &second, &ms,
                    &length) != 7 ||
        length != 24)
        return -1;
    const QDateTime at(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
    return at.isValid() ? at.toMSecsSinceEpoch() : -1;
}

} // namespace

std::string UnitPhase::text() const {
    SlotLine line;
    line.phase = kind_;
    line.percent = percent_;
    return phaseText(line);
}

double UnitPhase::bytesPerSecond() const {
    // Needs two blocks at different times, so this never divides by zero. Example: 4096 more bytes
    // over 2000 ms gives 2048.
    if (lastBlockMs_ <= firstBlockMs_)
        return 0;
    return double(lastBytes_ - firstBytes_) * 1000.0 / double(lastBlockMs_ - firstBlockMs_);
}

void UnitPhase::take(const QJsonObject& event) {
    const QString name = event.value("event").toString();
    // After run-ended every event is dropped here, before its error code is read.
    if (kind_ == SlotPhase::Done)
        return;
    const QJsonValue code = event.value("error_code");
    const bool failed = name == "failure" || name == "load-ended" || name == "run-ended";
    // The run's own verdict has the last word: a run that went well may still not be recorded.
    if (failed && code.isString() && (errorCode_.empty() || name == "run-ended"))
        errorCode_ = code.toString().toStdString();
    if (name == "run-started") {
        runId_ = event.value("run_id").toString().toStdString();
    } else if (name == "run-ended") {
        kind_ = SlotPhase::Done;
    } else if (name == "load-started") {
        kind_ = SlotPhase::Loading;
        percent_ = 0;
        // A new load resets the rate baseline, so the first block of this load starts the next
        // rate, not the last block of the load before.
        firstBlockMs_ = lastBlockMs_ = -1;
        firstBytes_ = lastBytes_ = sent_ = size_ = 0;
    } else if (name == "load-progress") {
        takeProgress(event);
    } else if (name == "query" && event.value("unit_id").isString()) {
        // The run decides what is an id: a reply of only a prompt is none.
        unitId_ = event.value("unit_id").toString().toStdString();
    } else if (name == "line") {
        takeScriptLine(event);
    } else if (name == "failure") {
        // Marks the failure only while a _TC line is running; takeScriptLine then keeps the phase
        // from moving to Loader.
        loaderTestFailed_ = loaderTest_;
    } else if (name == "load-ended") {
        kind_ = SlotPhase::Loader;
    }
}

// The script's first line begins the entry into the loader; the line after a _TC that did
// not fail is run with the unit in its loader mode.
void UnitPhase::takeScriptLine(const QJsonObject& event) {
    // Order matters: the first script line moves Probing to EnteringLoader, and the same call can
    // then reach Loader if the line before was a _TC that did not fail.
    if (kind_ == SlotPhase::Probing)
        kind_ = SlotPhase::EnteringLoader;
    if (kind_ == SlotPhase::EnteringLoader && loaderTest_ && !loaderTestFailed_)
        kind_ = SlotPhase::Loader;
    // Remembers for the next line whether this one is a _TC, and clears the failure flag of the
    // line before.
    loaderTest_ = event.value("text").toString().startsWith("_TC");
    loaderTestFailed_ = false;
}

void UnitPhase::takeLine(const QByteArray& line) {
    long long sent = 0, size = 0;
    int block = 0, blocks = 0, length = 0;
    std::array<char, 6> word{};
    std::array<char, 32> time{};
    // The fast path needs the keys in exactly this order, six conversions filled and %n equal to
    // the line's size. Trailing text or a newline sends the line to the JSON path instead.
    const bool progress =
        line.startsWith("{\"block\":") &&
        std::sscanf(
            line.constData(),
            "{\"block\":%d,\"blocks\":%d,\"bytes_sent\":%lld,\"event\":\"load-progress\",\"sent\":%5[a-z],"
            "\"size\":%lld,\"t\":\"%31[^\"]\"}%n",
            &block, &blocks, &sent, word.data(), &size, time.data(), &length) == 6 &&
        length == line.size();
    if (!progress) {
        take(QJsonDocument::fromJson(line).object());
        return;
    }
    // This path does not go through take, so it repeats take's Done check.
    if (kind_ != SlotPhase::Done)
        takeProgress(sent, size, stampMs(time.data()));
}

void UnitPhase::takeProgress(const QJsonObject& event) {
    // A missing bytes_sent or size reads as -1, which the next overload ignores.
    takeProgress(std::int64_t(event.value("bytes_sent").toDouble(-1)),
                 std::int64_t(event.value("size").toDouble(-1)), eventMs(event));
}

void UnitPhase::takeProgress(std::int64_t sent, std::int64_t size, std::int64_t atMs) {
    if (sent < 0 || size < 0)
        return;
    // Sent is clamped to size, and an empty image counts as complete. Example: 300 of 1200 bytes
    // gives 25, and 1500 of 1200 gives 100.
    percent_ = size > 0 ? int(std::min(sent, size) * 100 / size) : 100;
    kind_ = sent >= size ? SlotPhase::AwaitingPrompt : SlotPhase::Loading;
    sent_ = sent;
    size_ = size;
    // Without a time the counts still move, but the rate's ends stay as they were.
    if (atMs < 0)
        return;
    // The first timed block of a load sets both ends, so the rate stays 0 until a second timed
    // block arrives.
    if (firstBlockMs_ < 0) {
        firstBlockMs_ = lastBlockMs_ = atMs;
        firstBytes_ = lastBytes_ = sent;
        return;
    }
    lastBlockMs_ = atMs;
    lastBytes_ = sent;
}

} // namespace zarvex
