#include "app/station/unit_phase.h"

#include <QDateTime>

#include <algorithm>

namespace zarvex {

namespace {

std::int64_t eventMs(const QJsonObject& event) {
    const QDateTime at = QDateTime::fromString(event.value("t").toString(), Qt::ISODateWithMs);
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
    if (lastBlockMs_ <= firstBlockMs_)
        return 0;
    return double(lastBytes_ - firstBytes_) * 1000.0 / double(lastBlockMs_ - firstBlockMs_);
}

void UnitPhase::take(const QJsonObject& event) {
    const QString name = event.value("event").toString();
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
        firstBlockMs_ = lastBlockMs_ = -1;
        firstBytes_ = lastBytes_ = sent_ = size_ = 0;
    } else if (name == "load-progress") {
        takeProgress(event);
    } else if (name == "query" && event.value("unit_id").isString()) {
        // The run decides what is an id: a reply of only a prompt is none.
        unitId_ = event.value("unit_id").toString().toStdString();
    } else if (name == "line") {
        takeLine(event);
    } else if (name == "failure") {
        loaderTestFailed_ = loaderTest_;
    } else if (name == "load-ended") {
        kind_ = SlotPhase::Loader;
    }
}

// The script's first line begins the entry into the loader; the line after a _TC that did
// not fail is run with the unit in its loader mode.
void UnitPhase::takeLine(const QJsonObject& event) {
    if (kind_ == SlotPhase::Probing)
        kind_ = SlotPhase::EnteringLoader;
    if (kind_ == SlotPhase::EnteringLoader && loaderTest_ && !loaderTestFailed_)
        kind_ = SlotPhase::Loader;
    loaderTest_ = event.value("text").toString().startsWith("_TC");
    loaderTestFailed_ = false;
}

void UnitPhase::takeProgress(const QJsonObject& event) {
    const auto sent = std::int64_t(event.value("bytes_sent").toDouble(-1));
    const auto size = std::int64_t(event.value("size").toDouble(-1));
    if (sent < 0 || size < 0)
        return;
    percent_ = size > 0 ? int(std::min(sent, size) * 100 / size) : 100;
    kind_ = sent >= size ? SlotPhase::AwaitingPrompt : SlotPhase::Loading;
    sent_ = sent;
    size_ = size;
    const std::int64_t atMs = eventMs(event);
    if (atMs < 0)
        return;
    if (firstBlockMs_ < 0) {
        firstBlockMs_ = lastBlockMs_ = atMs;
        firstBytes_ = lastBytes_ = sent;
        return;
    }
    lastBlockMs_ = atMs;
    lastBytes_ = sent;
}

} // namespace zarvex
