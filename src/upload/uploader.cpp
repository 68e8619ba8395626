// The transfer of the current image file: the paced upload with its progress window,
// pause and prompt wait, and the plain send without them.

#include "upload/uploader.h"

#include "platform/bounded_input.h"
#include "upload/image_facts.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>

namespace zarvex {

namespace {

constexpr std::chrono::milliseconds kAfterShowMs{100};
constexpr std::chrono::milliseconds kAfterCancelMs{500};
constexpr std::chrono::milliseconds kBeforeFirstAttemptMs{100};
constexpr std::chrono::milliseconds kBeforeSecondAttemptMs{2500};
constexpr std::chrono::milliseconds kEthernetBeforeThirdAttemptMs{2000};
constexpr std::chrono::milliseconds kEthernetTimerSlackMs{14000};
constexpr std::chrono::milliseconds kCommandTimerAfterWaitMs{14000};
// Waiting on the unit after an image: how often the wait looks for the prompt.
constexpr std::chrono::milliseconds kPromptLookMs{5};

} // namespace

Uploader::Uploader(LinkContext& ctx, Link& link, Progress& progress, const ImageRecord& image,
                   const UploadSettings& settings)
    : ctx_(ctx), link_(link), progress_(progress), image_(image), settings_(settings) {}

int Uploader::promptWaitMs(std::int32_t size) {
    return static_cast<int>(double(size) * 0.00571 + 1000.0);
}

std::int64_t Uploader::promptWaitLimitMs(std::int32_t size, std::int32_t pauseMs, bool ethernet) {
    const std::int64_t w = promptWaitMs(size);
    // An Ethernet attempt is a prompt exchange: the echo's settling, its passes (taken as
    // milliseconds) and the pause after it.
    const auto attempt = [&](SerialTicks ticks) -> std::int64_t {
        return ethernet ? 200 + promptLimit(ticks).ethernet.leastDuration().count() + 100
                        : std::int64_t(ticks.duration().count());
    };
    const SerialTicks afterImage = afterImageWait(std::chrono::milliseconds(w));
    return std::max<std::int64_t>(0, pauseMs) + w + kBeforeFirstAttemptMs.count() + 2 * attempt(afterImage) +
           kBeforeSecondAttemptMs.count() + (ethernet ? kEthernetBeforeThirdAttemptMs.count() : 0) +
           attempt(kDefaultPromptWait);
}

LoadResult loadResultOf(const LoadOutcome& outcome) {
    if (!outcome.failure)
        return LoadResult::Ok;
    switch (outcome.failure->code) {
    case ErrorCode::ImageUnreadable:
    case ErrorCode::ImageChanged:
    case ErrorCode::ImageTooLarge:
        return LoadResult::FileError;
    case ErrorCode::UploadCancelled:
    case ErrorCode::Interrupted:
        return LoadResult::Cancelled;
    default:
        return LoadResult::Failed;
    }
}

std::optional<Failure> Uploader::openImage(std::ifstream& file) {
    const std::string name = image_.fileName.str();
    // Unbuffered: every block is read from the file as it is now, so a file that has
    // shrunk shows at the first block that reaches past its new end.
    file.rdbuf()->pubsetbuf(nullptr, 0);
    // Only a regular file: a FIFO would block the open, a device would never end.
    if (unreadableInputReason(name).empty())
        file.open(name, std::ios::binary);
    if (file.is_open())
        return std::nullopt;
    return ctx_.reportFailure(ErrorCode::ImageUnreadable, "Error opening " + name + ".\r");
}

bool Uploader::readBlock(std::ifstream& file, char* buffer, int count) {
    file.read(buffer, count);
    if (file.gcount() == count)
        return true;
    // Whatever the buffer holds beyond what was read is stale: it must not go out.
    if (file.bad())
        ctx_.failRun(ErrorCode::ImageUnreadable,
                     "Error! Unable to read file " + image_.fileName.str() + ". Upload stopped.");
    else
        ctx_.failRun(ErrorCode::ImageChanged,
                     "Error! File " + image_.fileName.str() + " has become shorter than its " +
                         std::to_string(image_.size) + " bytes since they were counted. Upload stopped.");
    return false;
}

bool Uploader::linkLostSince(bool linkWasUp) {
    if (!linkWasUp || link_.anyLinkUp())
        return false;
    ctx_.failRun(ErrorCode::LinkLost, "Error! Communications lost.");
    return true;
}

// A byte counts as sent once it has left the machine: the last block is waited for until
// it has, and the others count what the link no longer holds.
bool Uploader::sendBlock(const char* data, int count, Transfer& transfer) {
    const bool last = transfer.handed + count >= transfer.size;
    if (last && watchAfterLastBlock_)
        promptWatch_.emplace(ctx_.events, std::string(1, ctx_.state.prompts.loader));
    bool sent = link_.sendBlock(count, data);
    ++transfer.block;
    if (sent)
        transfer.handed += count;
    if (sent && last)
        sent = link_.awaitSent();
    transfer.bytesSent = std::max(transfer.bytesSent, transfer.handed - link_.unsentBytes());
    ctx_.publish(
        LoadProgressEvent{transfer.bytesSent, transfer.size, transfer.block, transfer.blocks, count, sent});
    return sent;
}

bool Uploader::sendNextBlock(std::ifstream& file, int count, bool linkWasUp, Transfer& transfer) {
    std::array<char, kBlockSize> buffer;
    if (linkLostSince(linkWasUp) || !readBlock(file, buffer.data(), count))
        return false;
    ctx_.wait.pump();
    const bool sent = sendBlock(buffer.data(), count, transfer);
    progress_.step();
    return sent;
}

void Uploader::transferBlocks(std::ifstream& file, std::int32_t blocks, int remainder, Transfer& transfer) {
    const bool linkWasUp = link_.anyLinkUp();
    if (blocks <= 0) {
        // A file shorter than one block goes out in one send, even when it is empty.
        if (!ctx_.stopRequested())
            sendNextBlock(file, remainder, linkWasUp, transfer);
        return;
    }
    for (std::int32_t block = 0; block < blocks; ++block) {
        if (ctx_.stopRequested() || !sendNextBlock(file, kBlockSize, linkWasUp, transfer))
            return;
        if (link_.serialOpen())
            ctx_.port.processCommunications();
        ctx_.wait.pump();
    }
    if (!ctx_.stopRequested() && remainder > 0 && sendNextBlock(file, remainder, linkWasUp, transfer))
        ctx_.wait.pump();
}

void Uploader::beginTransfer(const Transfer& transfer, bool raw) {
    ctx_.publish(TransferStartedEvent{transfer.size, transfer.blocks, image_.fileName.str(), raw});
}

LoadOutcome Uploader::upload(bool awaitLoaderPrompt) {
    const FirstFailure first(ctx_.events);
    ctx_.showStatus("Reading script file. Please wait....");
    std::ifstream file;
    if (auto failure = openImage(file))
        return {failure, 0};
    file.close();
    if (auto failure = openImage(file))
        return {failure, 0};
    inProgress_ = true;
    const std::int32_t blocks = image_.size / kBlockSize;
    // A size that was never taken (negative) sends nothing rather than a negative count.
    const int remainder = std::max(0, image_.size - blocks * kBlockSize);

    if (link_.serialOpen()) {
        ctx_.port.flushInBuffer();
        ctx_.port.flushOutBuffer();
        ctx_.port.processCommunications();
    }
    const bool terminalOff = settings_.terminalDuringUpload == '\0';
    if (terminalOff)
        ctx_.publish(TypingHeldEvent{true});
    Transfer transfer{std::max(0, image_.size), blocks > 0 ? blocks + (remainder > 0 ? 1 : 0) : 1};
    progress_.show(blocks, image_);
    ctx_.wait.sleep(kAfterShowMs);
    // The transfer's time runs from its first block.
    beginTransfer(transfer);

    const bool onPrompt = awaitLoaderPrompt && ctx_.state.waits == WaitMode::Prompt;
    watchAfterLastBlock_ = onPrompt;
    transferBlocks(file, blocks, remainder, transfer);
    watchAfterLastBlock_ = false;
    file.close();
    finishTransfer(terminalOff, first.failure().has_value(), onPrompt);

    // After a stop the run is over: nobody waits for the unit to take the image.
    if (awaitLoaderPrompt && link_.anyLinkUp() && !ctx_.stopRequested()) {
        if (onPrompt)
            awaitPromptAfterImage();
        else
            waitForLoaderPrompt();
    }
    promptWatch_.reset();
    ctx_.wait.pump();
    ctx_.wait.pump();
    if (link_.ethernetActive())
        ctx_.state.ethernetRetried = false;
    return {first.failure(), transfer.bytesSent};
}

void Uploader::finishTransfer(bool terminalOff, bool failedAlready, bool onPrompt) {
    progress_.hide();
    ctx_.publish(TransferEndedEvent{});
    inProgress_ = false;

    if (ctx_.stopRequested()) {
        ctx_.wait.pause(kAfterCancelMs);
        const std::string text =
            "Upload cancelled/incomplete!!! Upload for " + image_.fileName.str() + " section was incomplete.";
        // A failure that stopped the transfer has been reported; the stop is then its consequence.
        if (failedAlready)
            ctx_.showError(text);
        else
            ctx_.reportFailure(ErrorCode::UploadCancelled, text);
    } else if (!onPrompt) {
        ctx_.wait.sleep(std::chrono::milliseconds(std::max(0, settings_.postUploadPauseMs)));
    }
    ctx_.wait.pump();
    if (terminalOff)
        ctx_.publish(TypingHeldEvent{false});
}

void Uploader::waitForLoaderPrompt() {
    LinkState& s = ctx_.state;
    Waiter& wait = ctx_.wait;
    ctx_.showStatus("Waiting for prompt..");
    // The unit checks the image before it answers: give it longer the larger it is.
    const int waitMs = promptWaitMs(image_.size);
    wait.sleep(std::chrono::milliseconds(waitMs / 2));
    ctx_.showStatus("Waiting for prompt....");
    wait.pump();
    wait.sleep(std::chrono::milliseconds(waitMs / 2));
    ctx_.showStatus("Waiting for prompt......");

    s.prompts.awaited = s.prompts.loader;
    s.promptWait = afterImageWait(std::chrono::milliseconds(waitMs));
    if (link_.ethernetActive())
        link_.commandTimer().setInterval(std::chrono::milliseconds(waitMs) + kEthernetTimerSlackMs);
    wait.pause(kBeforeFirstAttemptMs);

    const PromptLimit limit = promptLimit(s.promptWait);
    if (link_.sendAndAwaitPrompt("\r", s.prompts.loader, limit) == PromptResult::Missing) {
        ctx_.showStatus("Waiting for prompt........");
        wait.pause(kBeforeSecondAttemptMs);
        if (link_.sendAndAwaitPrompt("\r", s.prompts.loader, limit) == PromptResult::Missing)
            lastPromptAttempt();
    }
    link_.commandTimer().setInterval(kCommandTimerAfterWaitMs);
}

void Uploader::lastPromptAttempt() {
    LinkState& s = ctx_.state;
    if (link_.ethernetActive())
        ctx_.wait.sleep(kEthernetBeforeThirdAttemptMs);
    s.promptWait = kDefaultPromptWait;
    const PromptResult result =
        link_.sendAndAwaitPrompt("\r", s.prompts.loader, promptLimit(kDefaultPromptWait));
    if (result == PromptResult::Missing)
        failNoPromptAfterUpload();
}

// The prompt that counts is one that came after the last block was handed over: the watch
// began then. When it has come, nothing is sent for it; when it has not come within the
// pause in force, one CR asks for it, and the wait goes on up to the fixed waits' limit.
void Uploader::awaitPromptAfterImage() {
    LinkState& s = ctx_.state;
    Waiter& wait = ctx_.wait;
    ctx_.showStatus("Waiting for prompt..");
    const int waitMs = promptWaitMs(image_.size);
    s.prompts.awaited = s.prompts.loader;
    s.promptWait = afterImageWait(std::chrono::milliseconds(waitMs)); // as the fixed wait leaves it
    if (!promptWatch_)
        promptWatch_.emplace(ctx_.events, std::string(1, s.prompts.loader));
    const auto shown = [this] { return promptWatch_->seen() != '\0' || !link_.anyLinkUp(); };
    const std::chrono::milliseconds limit(
        promptWaitLimitMs(image_.size, settings_.postUploadPauseMs, link_.ethernetActive()));
    const std::chrono::milliseconds beforeCr(
        std::min<std::int64_t>(std::max(0, settings_.postUploadPauseMs), limit.count()));
    const std::int64_t start = wait.clock().nowMs();
    WaitOutcome outcome = wait.forTime(beforeCr, shown, kPromptLookMs);
    if (outcome == WaitOutcome::TimedOut) {
        ctx_.showStatus("Waiting for prompt....");
        link_.sendText("\r");
        const std::int64_t left = std::max<std::int64_t>(0, limit.count() - (wait.clock().nowMs() - start));
        outcome = wait.forTime(std::chrono::milliseconds(left), shown, kPromptLookMs);
    }
    if (link_.serialOpen())
        ctx_.port.flushInBuffer();
    link_.commandTimer().setInterval(kCommandTimerAfterWaitMs);
    if (outcome == WaitOutcome::TimedOut || (outcome == WaitOutcome::Done && promptWatch_->seen() == '\0'))
        failNoPromptAfterUpload();
}

void Uploader::failNoPromptAfterUpload() {
    // Without a link the unit cannot answer: the link is what failed.
    const bool linkUp = link_.anyLinkUp();
    ctx_.reportFailure(linkUp ? ErrorCode::NoPromptAfterUpload : ErrorCode::LinkLost,
                       "Error! Unable to receive prompt after upload. Upload unsuccessful. Exiting script.");
    if (!linkUp)
        ctx_.showError("Error! Communications lost.");
    ctx_.wait.stopToken().request();
}

LoadOutcome Uploader::sendFileRaw(ImageRecord& image) {
    const FirstFailure first(ctx_.events);
    std::ifstream file;
    if (auto failure = openImage(file))
        return {failure, 0};
    // The size is taken anew; without it the blocks would be cut by a stale size.
    if (const auto failure = measureImage(image))
        return {ctx_.failRun(failure->code, failure->message), 0};
    inProgress_ = true;
    const std::int64_t size = std::max(0, image.size);
    Transfer transfer{size, size > 0 ? int((size + kRawBlockSize - 1) / kRawBlockSize) : 0};
    beginTransfer(transfer, true);
    const bool sent = sendRawBlocks(file, transfer);
    ctx_.publish(TransferEndedEvent{});
    inProgress_ = false;
    // A block that did not go out without a failure was stopped: the send was cancelled.
    // The plain send shows no message for it.
    if (!sent && !first.failure())
        ctx_.publish(FailureEvent{{ErrorCode::UploadCancelled, "Upload cancelled/incomplete!!! Upload for " +
                                                                   image.fileName.str() +
                                                                   " section was incomplete."}});
    return {first.failure(), transfer.bytesSent};
}

// Stops at the first block that fails; a size that is a multiple of the block size ends
// with a full block, never an empty one.
bool Uploader::sendRawBlocks(std::ifstream& file, Transfer& transfer) {
    std::array<char, kRawBlockSize> buffer;
    for (std::int64_t left = transfer.size; left > 0;) {
        const int count = int(std::min(left, std::int64_t(kRawBlockSize)));
        if (!readBlock(file, buffer.data(), count) || !sendBlock(buffer.data(), count, transfer))
            return false;
        left -= count;
        if (left > 0)
            ctx_.wait.pump();
    }
    return true;
}

} // namespace zarvex
