/*
 * RunSession appends to a RunRecord and writes a transcript event as each message, question and
 * load step arrives. Each _LD becomes a LoadEntry, pushed at loadStarted and then updated in place
 * through record_.loads.back() by the later steps; inLoad_ makes those steps do nothing outside a
 * load. Times come from the injected clock. The run's first error and the current load's first
 * error are kept separately, and loadEnded derives the load's result from the latter.
 */
#include "app/run/run_session.h"

#include "upload/uploader.h"

#include <cstdio>
#include <filesystem>

namespace zarvex {

namespace {

// Gives lowercase hex with no prefix or padding: 0x1A2B becomes "1a2b".
std::string hexText(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", unsigned(value));
    return text;
}

// If absolute() fails, the path is kept as given; otherwise it is made absolute and normalised, so
// "a/../fw.bin" started from /work becomes "/work/fw.bin".
std::string absolutePath(const std::string& path) {
    std::error_code error;
    const auto full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

bool containsAny(const std::string& text, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

RunSession::RunSession(RunRecord& record, Transcript& transcript, const ImageRecord& image,
                       std::function<std::int64_t()> clockMs)
    : record_(record), transcript_(transcript), image_(image), nowMs_(std::move(clockMs)) {}

void RunSession::message(const std::string& text, bool error) {
    record_.messages.push_back({utcNow(), error ? "error" : "info", text});
    transcript_.event(std::string(error ? "error: " : "message: ") + Transcript::escaped(text));
    if (!error)
        return;
    // Only the first error is kept, both for the whole run and for the load in progress.
    if (!firstError_)
        firstError_ = text;
    if (inLoad_ && !loadError_)
        loadError_ = text;
}

void RunSession::question(const std::string& text, const std::string& answer) {
    record_.questions.push_back({text, answer});
    transcript_.event("question: " + Transcript::escaped(text) + " answer: " + answer);
}

void RunSession::loadStarted(bool raw) {
    LoadEntry load;
    load.raw = raw;
    load.file = absolutePath(image_.fileName.str());
    // An unreadable file leaves the hash empty, and loadEnded then sets the size to 0.
    load.sha256 = fileSha256(load.file).value_or(std::string());
    record_.loads.push_back(load);
    inLoad_ = true;
    // Per-load state is reset, so an earlier load's error or block count does not carry over.
    loadError_.reset();
    loadStartMs_ = nowMs_();
    lastBlockMs_ = loadStartMs_;
    blocks_ = 0;
    transcript_.event(std::string(raw ? "raw send started " : "load started ") + load.file);
}

void RunSession::headerSent(const std::string& header) {
    if (!inLoad_)
        return;
    LoadEntry& load = record_.loads.back();
    std::string line = header;
    // Line ends are stripped from the end only, so a header sent as "X\r\n" is recorded as "X".
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    load.header = line;
    // A normal load copies the image's facts once its header is out; a raw load has no header and
    // takes them at loadEnded.
    takeImageFacts(load);
    transcript_.event("load header sent");
}

void RunSession::transferStarted() {
    // The clock restarts here, so the load's seconds count from the transfer's start to its last
    // sent block, not from loadStarted.
    loadStartMs_ = nowMs_();
    lastBlockMs_ = loadStartMs_;
}

void RunSession::takeImageFacts(LoadEntry& load) const {
    load.size = image_.size;
    if (load.raw)
        return;
    load.checksum = hexText(image_.checksum);
    load.address = image_.loadAddress.str();
    load.version = image_.versionText.str();
}

void RunSession::blockSent(int count, bool sent) {
    if (!inLoad_)
        return;
    LoadEntry& load = record_.loads.back();
    const int blockSize = load.raw ? Uploader::kRawBlockSize : Uploader::kBlockSize;
    const std::int64_t size = image_.size;
    // Ceiling division gives the block count: with a block size B, a size of 2B+1 gives 3 blocks;
    // a size of 0 or less counts as one block.
    const std::int64_t total = size > 0 ? (size + blockSize - 1) / blockSize : 1;
    ++blocks_;
    // A block that was not sent still counts in blocks_, but it adds no bytes and does not move
    // lastBlockMs_.
    if (sent) {
        load.bytesSent += count;
        lastBlockMs_ = nowMs_();
    }
    transcript_.event("block " + std::to_string(blocks_) + "/" + std::to_string(total) + " " +
                      std::to_string(count) + " bytes" + (sent ? "" : " not sent"));
}

std::string RunSession::loadResult(const LoadEntry& load, bool goOn, bool interrupted) const {
    const std::string error = loadError_.value_or(std::string());
    // The load's first error is matched by its text, in this order: file errors first, then a
    // cancel (or an interruption), then any other failure.
    if (containsAny(error,
                    {"Error opening", "Unable to read file", "has become shorter", "Unable to open file"}))
        return "file-error";
    if (interrupted || error.find("Upload cancelled") != std::string::npos)
        return "cancelled";
    // Ok needs goOn, no error and every byte sent; size 1000 with 900 bytes sent gives "failed".
    if (!goOn || loadError_ || load.bytesSent < load.size)
        return "failed";
    return "ok";
}

void RunSession::loadEnded(bool goOn, bool interrupted) {
    if (!inLoad_)
        return;
    LoadEntry& load = record_.loads.back();
    if (load.raw)
        takeImageFacts(load); // the raw send measures the file itself
    if (load.sha256.empty())
        load.size = 0; // the file could not be read: its size is not known
    // If no block was sent, lastBlockMs_ still equals loadStartMs_ and the load takes 0 s.
    load.seconds = double(lastBlockMs_ - loadStartMs_) / 1000.0;
    load.result = loadResult(load, goOn, interrupted);
    load.message = loadError_;
    inLoad_ = false;
    transcript_.event("load ended " + load.result + ", " + std::to_string(load.bytesSent) + " bytes sent");
}

std::int64_t RunSession::bytesSent() const {
    // Sums every load's bytes, failed and cancelled loads included.
    std::int64_t total = 0;
    for (const LoadEntry& load : record_.loads)
        total += load.bytesSent;
    return total;
}

} // namespace zarvex
