/*
 * Builds the run record from the run's events as they arrive. take dispatches each event by type,
 * appending messages, questions, queries, reconnects and unit-data pools straight onto the record.
 * Load events drive a small state: loadStarted opens a LoadEntry and sets inLoad_, and header,
 * progress and end events change only the last entry and are ignored while no load is open. The
 * injected clock times each load, and `shown` rewrites message texts.
 */
#include "app/record/run_session.h"

#include "app/common/escaped_text.h"
#include "app/common/paths.h"

#include <cstdio>

namespace zarvex {

namespace {

std::string hexText(std::uint32_t value) {
    char text[16];
    // Lower-case hex without prefix or padding, such as 1a2b for 0x1a2b; a 32-bit value needs at
    // most 8 digits, so 16 bytes is enough.
    std::snprintf(text, sizeof text, "%x", unsigned(value));
    return text;
}

} // namespace

RunSession::RunSession(RunRecord& record, std::function<std::int64_t()> clockMs,
                       std::function<std::string(const std::string& text)> shown)
    : record_(record), nowMs_(std::move(clockMs)), shown_(std::move(shown)) {}

void RunSession::take(const Event& event) {
    if (const auto* e = std::get_if<MessageEvent>(&event))
        message(*e);
    else if (const auto* e = std::get_if<QuestionEvent>(&event))
        record_.questions.push_back({printableText(e->text), e->answer});
    else if (const auto* e = std::get_if<QueryEvent>(&event))
        record_.queries.push_back({e->query, e->reply, utcNow()});
    else if (const auto* e = std::get_if<LoadStartedEvent>(&event))
        loadStarted(*e);
    else if (const auto* e = std::get_if<HeaderSentEvent>(&event))
        headerSent(*e);
    else if (const auto* e = std::get_if<TransferStartedEvent>(&event))
        transferStarted(*e);
    else if (const auto* e = std::get_if<LoadProgressEvent>(&event))
        progress(*e);
    else if (const auto* e = std::get_if<LoadEndedEvent>(&event))
        loadEnded(*e);
    else if (const auto* e = std::get_if<LinkBackEvent>(&event))
        record_.reconnects.push_back({utcNow(), e->afterS, e->device});
    else if (const auto* e = std::get_if<UnitDataSentEvent>(&event))
        record_.unitDataSent.push_back(e->pool);
}

void RunSession::message(const MessageEvent& event) {
    record_.messages.push_back(
        {utcNow(), std::string(messageLevelId(event.level)), shown_ ? shown_(event.text) : event.text});
}

void RunSession::loadStarted(const LoadStartedEvent& event) {
    LoadEntry load;
    load.raw = event.raw;
    load.file = absolutePath(event.file);
    // An unreadable file leaves sha256 empty, which loadEnded later takes to mean the size is
    // unknown.
    load.sha256 = fileSha256(load.file).value_or(std::string());
    record_.loads.push_back(load);
    inLoad_ = true;
    // The started event is kept so its size, checksum, address and version can fill the entry when
    // the header goes out, or at the end for a raw load.
    started_ = event;
    transferSize_ = 0;
    loadStartMs_ = nowMs_();
    lastBlockMs_ = loadStartMs_;
}

void RunSession::headerSent(const HeaderSentEvent& event) {
    if (!inLoad_)
        return;
    LoadEntry& load = record_.loads.back();
    load.header = event.header;
    takeImageFacts(load);
}

void RunSession::transferStarted(const TransferStartedEvent& event) {
    transferSize_ = event.size;
    // Timing restarts here, so a load's seconds leave out the time between its start and its
    // transfer's start.
    loadStartMs_ = nowMs_();
    lastBlockMs_ = loadStartMs_;
}

// A load with a header has the facts the header carries; a plain send has its size,
// measured as its transfer began.
void RunSession::takeImageFacts(LoadEntry& load) const {
    if (load.raw) {
        // A raw load has no header facts; its size is the transfer size, 0 if no transfer started.
        load.size = transferSize_;
        return;
    }
    load.size = started_.size;
    load.checksum = hexText(started_.checksum);
    load.address = started_.address;
    load.version = started_.version;
}

void RunSession::progress(const LoadProgressEvent& event) {
    if (!inLoad_)
        return;
    record_.loads.back().bytesSent = event.bytesSent;
    // Only a progress event that reports a block sent moves the end of the timed span; the others
    // update bytesSent alone.
    if (event.sent)
        lastBlockMs_ = nowMs_();
}

void RunSession::loadEnded(const LoadEndedEvent& event) {
    if (!inLoad_)
        return;
    LoadEntry& load = record_.loads.back();
    if (load.raw)
        takeImageFacts(load);
    if (load.sha256.empty())
        load.size = 0; // the file could not be read: its size is not known
    load.bytesSent = event.bytesSent;
    // Seconds run from transfer start to the last block sent, not to this event: a transfer at
    // 1000 ms with its last block at 3500 ms gives 2.5 s, however late the end arrives.
    load.seconds = double(lastBlockMs_ - loadStartMs_) / 1000.0;
    load.result = std::string(loadResultId(event.result));
    load.errorCode = event.error;
    if (event.error)
        load.message = shown_ ? shown_(event.message) : event.message;
    inLoad_ = false;
}

void RunSession::cutOff(ErrorCode code, const std::string& message) {
    if (!inLoad_)
        return;
    // The cancelled end reuses the bytes counted so far, so bytesSent stays where the last
    // progress left it.
    loadEnded(LoadEndedEvent{LoadResult::Cancelled, record_.loads.back().bytesSent, code, message});
}

std::int64_t RunSession::bytesSent() const {
    std::int64_t total = 0;
    for (const LoadEntry& load : record_.loads)
        total += load.bytesSent;
    return total;
}

} // namespace zarvex
