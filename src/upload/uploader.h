#pragma once
// The transfer of the current image file to the unit: the paced upload in 2000-byte
// blocks with the progress window, the pause and the wait for the loader prompt, and
// the plain send in 4000-byte blocks. The file is read block by block, never whole.

#include "link/link.h"
#include "upload/image_record.h"
#include "upload/progress.h"

#include <cstdint>
#include <iosfwd>

namespace zarvex {

class Uploader {
public:
    static constexpr int kBlockSize = 2000;
    static constexpr int kRawBlockSize = 4000;

    Uploader(LinkContext& ctx, Link& link, Progress& progress, const ImageRecord& image,
             const UploadSettings& settings);

    // Sends the image with the progress window and the pause after it. After a load
    // header (`awaitLoaderPrompt`) it then waits for the unit to take the image.
    void upload(bool awaitLoaderPrompt);
    // Sends the file as it is, in 4000-byte blocks: no window, no pause, no prompt wait.
    // `image` gets its size and checksum anew; false when the file could not be sent.
    bool sendFileRaw(ImageRecord& image);

    bool inProgress() const { return inProgress_; }

    // W of the wait for the prompt after an upload, in milliseconds: the unit needs
    // longer to check a larger image.
    static int promptWaitMs(std::int32_t size);

private:
    bool openImage(std::ifstream& file);
    // Reads exactly `count` bytes; otherwise stops the run with a message naming the file.
    bool readBlock(std::ifstream& file, char* buffer, int count);
    // True (with a message, and the run stopped) when the link that was up has gone.
    bool linkLostSince(bool linkWasUp);
    bool sendNextBlock(std::ifstream& file, int count, bool linkWasUp);
    void transferBlocks(std::ifstream& file, std::int32_t blocks, int remainder);
    bool sendRawBlocks(std::ifstream& file, std::int32_t size);
    void finishTransfer(bool terminalOff);
    void waitForLoaderPrompt();
    void lastPromptAttempt();

    LinkContext& ctx_;
    Link& link_;
    Progress& progress_;
    const ImageRecord& image_;
    const UploadSettings& settings_;
    bool inProgress_ = false;
};

} // namespace zarvex
