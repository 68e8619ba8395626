#pragma once
// The transfer of the current image file to the unit: the paced upload in 2000-byte
// blocks with the progress window, the pause and the wait for the loader prompt, and
// the plain send in 4000-byte blocks. The file is read block by block, never whole.
// Each transfer publishes its start, one progress event per block and its end, and
// returns its outcome: the first failure it met and the bytes that went out.

#include "link/link.h"
#include "link/prompt_watch.h"
#include "upload/image_record.h"
#include "upload/progress.h"

#include <cstdint>
#include <iosfwd>
#include <optional>

namespace zarvex {

// How a transfer ended: the first failure it met (none when the image went out and, after
// a load header, the unit took it) and the bytes handed to the link.
struct LoadOutcome {
    std::optional<Failure> failure;
    std::int64_t bytesSent = 0;
    // The load could not begin (no prompt before its header, a header that does not fit,
    // a unit that is not in its loader mode): the command that asked for it stops the
    // script. Any other failure lets the script go on, unless it stopped the run.
    bool stopsScript = false;

    bool ok() const { return !failure; }
};

// The load's result as records say it: ok, file-error (the image could not be read),
// cancelled (a stop), failed (anything else).
LoadResult loadResultOf(const LoadOutcome& outcome);

class Uploader {
public:
    static constexpr int kBlockSize = 2000;
    static constexpr int kRawBlockSize = 4000;

    Uploader(LinkContext& ctx, Link& link, Progress& progress, const ImageRecord& image,
             const UploadSettings& settings);

    // Sends the image with the progress window and the pause after it. After a load
    // header (`awaitLoaderPrompt`) it then waits for the unit to take the image.
    LoadOutcome upload(bool awaitLoaderPrompt);
    // Sends the file as it is, in 4000-byte blocks: no window, no pause, no prompt wait.
    // `image` gets its size and checksum anew.
    LoadOutcome sendFileRaw(ImageRecord& image);

    bool inProgress() const { return inProgress_; }

    // W of the wait for the prompt after an upload, in milliseconds: the unit needs
    // longer to check a larger image.
    static int promptWaitMs(std::int32_t size);
    // The longest the fixed waits after an image give the unit to show its prompt, from the
    // end of the transfer: the pause, W, and the three attempts with their pauses. Waiting on
    // the unit is bounded by the same.
    static std::int64_t promptWaitLimitMs(std::int32_t size, std::int32_t pauseMs, bool ethernet);

private:
    // One transfer under way: its size, its blocks and what has gone out.
    struct Transfer {
        std::int64_t size = 0;
        int blocks = 0;
        int block = 0;
        std::int64_t handed = 0;    // bytes handed to the link
        std::int64_t bytesSent = 0; // of those, the bytes that have left the machine
    };

    // Opens the image file; the failure (reported) when it cannot be opened.
    std::optional<Failure> openImage(std::ifstream& file);
    // Reads exactly `count` bytes; otherwise stops the run with a message naming the file.
    bool readBlock(std::ifstream& file, char* buffer, int count);
    // True (with a message, and the run stopped) when the link that was up has gone.
    bool linkLostSince(bool linkWasUp);
    bool sendNextBlock(std::ifstream& file, int count, bool linkWasUp, Transfer& transfer);
    // Hands one block to the link and publishes the progress.
    bool sendBlock(const char* data, int count, Transfer& transfer);
    // Published before the first block; `raw` for a plain send.
    void beginTransfer(const Transfer& transfer, bool raw = false);
    void transferBlocks(std::ifstream& file, std::int32_t blocks, int remainder, Transfer& transfer);
    bool sendRawBlocks(std::ifstream& file, Transfer& transfer);
    void finishTransfer(bool terminalOff, bool failedAlready, bool onPrompt = false);
    void waitForLoaderPrompt();
    void lastPromptAttempt();
    // Waiting on the unit: on as soon as the loader prompt has come after the last block.
    void awaitPromptAfterImage();
    void failNoPromptAfterUpload();

    LinkContext& ctx_;
    Link& link_;
    Progress& progress_;
    const ImageRecord& image_;
    const UploadSettings& settings_;
    bool inProgress_ = false;
    // Waiting on the unit after an image: the loader prompt is looked for in what arrives
    // from the hand-over of the last block on.
    bool watchAfterLastBlock_ = false;
    std::optional<PromptWatch> promptWatch_;
};

} // namespace zarvex
