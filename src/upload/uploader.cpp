// The transfer of the current image file: the paced upload with its progress window,
// pause and prompt wait, and the plain send without them.

#include "upload/uploader.h"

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
constexpr int kPromptWaitTicks = 400;
constexpr int kExtraTicks = 120;
constexpr std::chrono::milliseconds kEthernetTimerSlackMs{14000};
constexpr std::chrono::milliseconds kCommandTimerAfterWaitMs{14000};

} // namespace

Uploader::Uploader(LinkContext& ctx, Link& link, Progress& progress, const ImageRecord& image,
                   const UploadSettings& settings)
    : ctx_(ctx), link_(link), progress_(progress), image_(image), settings_(settings) {}

int Uploader::promptWaitMs(std::int32_t size) {
    return static_cast<int>(double(size) * 0.00571 + 1000.0);
}

bool Uploader::openImage(std::ifstream& file) {
    const std::string name = image_.fileName.str();
    // Unbuffered: every block is read from the file as it is now, so a file that has
    // shrunk shows at the first block that reaches past its new end.
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(name, std::ios::binary);
    if (file.is_open())
        return true;
    ctx_.showError("Error opening " + name + ".\r");
    return false;
}

bool Uploader::readBlock(std::ifstream& file, char* buffer, int count) {
    file.read(buffer, count);
    if (file.gcount() == count)
        return true;
    // Whatever the buffer holds beyond what was read is stale: it must not go out.
    if (file.bad())
        ctx_.failRun("Error! Unable to read file " + image_.fileName.str() + ". Upload stopped.");
    else
        ctx_.failRun("Error! File " + image_.fileName.str() + " has become shorter than its " +
                     std::to_string(image_.size) + " bytes since they were counted. Upload stopped.");
    return false;
}

bool Uploader::linkLostSince(bool linkWasUp) {
    if (!linkWasUp || link_.anyLinkUp())
        return false;
    ctx_.failRun("Error! Communications lost.");
    return true;
}

bool Uploader::sendNextBlock(std::ifstream& file, int count, bool linkWasUp) {
    std::array<char, kBlockSize> buffer;
    if (linkLostSince(linkWasUp) || !readBlock(file, buffer.data(), count))
        return false;
    ctx_.wait.pump();
    const bool sent = link_.sendBlock(count, buffer.data());
    progress_.step();
    return sent;
}

void Uploader::transferBlocks(std::ifstream& file, std::int32_t blocks, int remainder) {
    const bool linkWasUp = link_.anyLinkUp();
    if (blocks <= 0) {
        // A file shorter than one block goes out in one send, even when it is empty.
        if (!ctx_.stopRequested())
            sendNextBlock(file, remainder, linkWasUp);
        return;
    }
    for (std::int32_t block = 0; block < blocks; ++block) {
        if (ctx_.stopRequested() || !sendNextBlock(file, kBlockSize, linkWasUp))
            return;
        if (link_.serialOpen())
            ctx_.port.processCommunications();
        ctx_.wait.pump();
    }
    if (!ctx_.stopRequested() && remainder > 0 && sendNextBlock(file, remainder, linkWasUp))
        ctx_.wait.pump();
}

void Uploader::upload(bool awaitLoaderPrompt) {
    ctx_.showStatus("Reading script file. Please wait....");
    std::ifstream file;
    if (!openImage(file))
        return;
    file.close();
    if (!openImage(file))
        return;
    inProgress_ = true;
    const std::int32_t blocks = image_.size / kBlockSize;
    // A size that was never taken (negative) sends nothing rather than a negative count.
    const int remainder = std::max(0, image_.size - blocks * kBlockSize);

    // A file shorter than one block still goes out in one send.
    const int sends = blocks > 0 ? int(blocks) + (remainder > 0 ? 1 : 0) : 1;
    ctx_.publish(TransferStartedEvent{.size = image_.size, .blocks = sends});
    if (link_.serialOpen()) {
        ctx_.port.flushInBuffer();
        ctx_.port.flushOutBuffer();
        ctx_.port.processCommunications();
    }
    const bool terminalOff = settings_.terminalDuringUpload == '\0';
    if (terminalOff)
        ctx_.terminal.setEnabled(false);
    progress_.show(blocks, image_);
    ctx_.wait.sleep(kAfterShowMs);

    transferBlocks(file, blocks, remainder);
    file.close();
    finishTransfer(terminalOff);

    // After a stop the run is over: nobody waits for the unit to take the image.
    if (awaitLoaderPrompt && link_.anyLinkUp() && !ctx_.stopRequested())
        waitForLoaderPrompt();
    ctx_.wait.pump();
    ctx_.wait.pump();
    if (link_.ethernetActive())
        ctx_.state.ethernetRetried = false;
}

void Uploader::finishTransfer(bool terminalOff) {
    progress_.hide();
    ctx_.publish(TransferEndedEvent{});
    inProgress_ = false;

    if (ctx_.stopRequested()) {
        ctx_.wait.pause(kAfterCancelMs);
        ctx_.showError("Upload cancelled/incomplete!!! Upload for " + image_.fileName.str() +
                       " section was incomplete.");
    } else {
        ctx_.wait.sleep(std::chrono::milliseconds(std::max(0, settings_.postUploadPauseMs)));
    }
    ctx_.wait.pump();
    if (terminalOff)
        ctx_.terminal.setEnabled(true);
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
    s.promptWaitTicks = waitMs + kExtraTicks; // ticks of 55 ms, not milliseconds
    if (link_.ethernetActive())
        link_.commandTimer().setInterval(std::chrono::milliseconds(waitMs) + kEthernetTimerSlackMs);
    wait.pause(kBeforeFirstAttemptMs);

    const PromptLimit limit = promptLimit(s.promptWaitTicks);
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
    s.promptWaitTicks = kPromptWaitTicks;
    const PromptResult result =
        link_.sendAndAwaitPrompt("\r", s.prompts.loader, promptLimit(kPromptWaitTicks));
    if (result != PromptResult::Missing)
        return;
    ctx_.showError("Error! Unable to receive prompt after upload. Upload unsuccessful. Exiting script.");
    if (!link_.anyLinkUp())
        ctx_.showError("Error! Communications lost.");
    ctx_.wait.stopToken().request();
}

bool Uploader::sendFileRaw(ImageRecord& image) {
    std::ifstream file;
    if (!openImage(file))
        return false;
    // The size is taken anew; without it the blocks would be cut by a stale size.
    if (!measureImage(image, ctx_.op)) {
        ctx_.wait.stopToken().request();
        return false;
    }
    inProgress_ = true;
    const bool sent = sendRawBlocks(file, image.size);
    inProgress_ = false;
    return sent;
}

// Stops at the first block that fails; a size that is a multiple of the block size ends
// with a full block, never an empty one.
bool Uploader::sendRawBlocks(std::ifstream& file, std::int32_t size) {
    std::array<char, kRawBlockSize> buffer;
    for (std::int32_t left = size; left > 0;) {
        const int count = std::min(left, std::int32_t(kRawBlockSize));
        if (!readBlock(file, buffer.data(), count) || !link_.sendBlock(count, buffer.data()))
            return false;
        left -= count;
        if (left > 0)
            ctx_.wait.pump();
    }
    return true;
}

} // namespace zarvex
