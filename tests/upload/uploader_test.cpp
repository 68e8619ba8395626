// The paced upload and the plain send: how a file is cut into blocks, what the window,
// menus and terminal show meanwhile, and how a failure part-way ends the transfer.

#include "upload_rig.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

const char* const kReading = "Reading script file. Please wait....";

// The cancel message the load reports for a stopped transfer of `file`; the tests compare it word
// for word, so any change to its wording must be made here too.
std::string cancelMessage(const std::string& file) {
    return "Upload cancelled/incomplete!!! Upload for " + file + " section was incomplete.";
}

// One file size with what both send paths must do with it. For example, 4500 bytes gives upload
// sends {2000, 2000, 500}, a bar maximum of 2 and 3 steps, and raw sends {4000, 500}.
struct SplitCase {
    int size;
    std::vector<int> uploadSends; // upload, 2000-byte blocks
    // Whole 2000-byte blocks in the size, but at least 1: 0, 1500 and 2001 all give 1, while 9000
    // gives 4.
    int barMaximum;
    // One step per block sent, so a remainder takes the bar one past its maximum: 2001 bytes gives
    // maximum 1 and 2 steps.
    int barSteps;
    std::vector<int> rawSends; // sendFileRaw, 4000-byte blocks, never an empty one
};

// Sizes at, just below and just above each block edge. Size 0 still makes one empty upload send
// but no raw send.
const std::vector<SplitCase> kSplitCases = {
    {0, {0}, 1, 1, {}},
    {1500, {1500}, 1, 1, {1500}},
    {1999, {1999}, 1, 1, {1999}},
    {2000, {2000}, 1, 1, {2000}},
    {2001, {2000, 1}, 1, 2, {2001}},
    {4000, {2000, 2000}, 2, 2, {4000}},
    {4500, {2000, 2000, 500}, 2, 3, {4000, 500}},
    {8000, {2000, 2000, 2000, 2000}, 4, 4, {4000, 4000}},
    {9000, {2000, 2000, 2000, 2000, 1000}, 4, 5, {4000, 4000, 1000}},
};

// The progress published for each block: block n of m and the bytes sent so far.
std::vector<std::string> progressOf(EventBus& events, const std::function<void()>& transfer) {
    std::vector<std::string> seen;
    // The subscription lives only until this function returns, so `seen` holds the events of this
    // one transfer and nothing published before or after it.
    const ScopedSubscription watch(events, [&](const Event& event) {
        if (const auto* p = std::get_if<LoadProgressEvent>(&event))
            seen.push_back(std::to_string(p->block) + "/" + std::to_string(p->blocks) + " " +
                           std::to_string(p->bytesSent) + " of " + std::to_string(p->size));
    });
    transfer();
    return seen;
}

// What the progress events of a transfer split into `sends` should say.
std::vector<std::string> expectedProgress(const std::vector<int>& sends, int size) {
    std::vector<std::string> expected;
    // A running total kept as 64 bits. Sends {2000, 2000, 500} of 4500 give "1/3 2000 of 4500",
    // "2/3 4000 of 4500" and "3/3 4500 of 4500".
    std::int64_t sent = 0;
    for (std::size_t i = 0; i < sends.size(); ++i) {
        sent += sends[i];
        expected.push_back(std::to_string(i + 1) + "/" + std::to_string(sends.size()) + " " +
                           std::to_string(sent) + " of " + std::to_string(size));
    }
    return expected;
}

TEST(BlockSplitting, UploadSendsWholeBlocksThenTheRemainderAndStepsTheBar) {
    for (const SplitCase& c : kSplitCases) {
        UploadRig rig;
        ImageFiles files;
        const std::string bytes = patternBytes(std::size_t(c.size));
        rig.image.fileName.assign(files.write("image.bin", bytes));
        rig.image.size = c.size;
        // No peer is given, so these runs get no reply from a unit; the split is checked on the
        // port's record alone.
        rig.openSerial(1, nullptr);
        LoadOutcome outcome;
        const auto progress = progressOf(rig.events, [&] { outcome = rig.uploader.upload(false); });
        EXPECT_TRUE(outcome.ok()) << c.size;
        EXPECT_EQ(outcome.bytesSent, c.size);
        EXPECT_EQ(progress, expectedProgress(c.uploadSends, c.size))
            << "one event per block, the last at the end";

        EXPECT_EQ(rig.port.blockSizes, c.uploadSends) << c.size;
        // Compared as a bool, so a failure does not print both binary buffers.
        EXPECT_TRUE(rig.port.written == bytes) << c.size;
        EXPECT_EQ(rig.progressDisplay.maximum, c.barMaximum) << c.size;
        // The bar is hidden once, at a position equal to the number of blocks sent.
        EXPECT_EQ(rig.progressDisplay.positionsAtHide, std::vector<int>{c.barSteps}) << c.size;
        // Every whole block is exactly 2000 bytes: 9000 bytes holds four of them and a 1000-byte
        // remainder.
        EXPECT_EQ(std::count(rig.port.blockSizes.begin(), rig.port.blockSizes.end(), 2000), c.size / 2000)
            << c.size;
        EXPECT_TRUE(rig.op.messages.empty()) << c.size;
        EXPECT_FALSE(rig.stop.requested()) << c.size;
    }
}

TEST(BlockSplitting, RawSendTakesTheSizeAnewAndSendsFourThousandByteBlocks) {
    for (const SplitCase& c : kSplitCases) {
        UploadRig rig;
        ImageFiles files;
        const std::string bytes = patternBytes(std::size_t(c.size));
        rig.image.fileName.assign(files.write("image.bin", bytes));
        // The raw send sizes the file again, so the size stored in the record here must not decide
        // how many blocks go out.
        rig.image.size = 123456; // stale: the raw send must not trust it
        rig.openSerial(1, nullptr);
        LoadOutcome outcome;
        const auto progress = progressOf(rig.events, [&] { outcome = rig.uploader.sendFileRaw(rig.image); });
        EXPECT_TRUE(outcome.ok()) << c.size;
        EXPECT_EQ(outcome.bytesSent, c.size);
        EXPECT_EQ(progress, expectedProgress(c.rawSends, c.size));

        EXPECT_EQ(rig.port.blockSizes, c.rawSends) << c.size;
        EXPECT_TRUE(rig.port.written == bytes) << c.size;
        // The raw send writes the size it found back into the image record.
        EXPECT_EQ(rig.image.size, c.size);
        EXPECT_EQ(rig.progressDisplay.shows, 0) << "no progress window";
        // No long sleep: unlike the upload, the raw send makes neither its 100 ms pause nor the
        // post-upload pause.
        EXPECT_TRUE(rig.clock.longSleeps.empty()) << "no pause";
        EXPECT_TRUE(rig.op.messages.empty()) << c.size;
    }
}

TEST(UploadSteps, ManualSendShowsTheWindowHidesTheMenusAndPausesWithoutPromptWait) {
    struct Case {
        char terminalDuringUpload;
        bool terminalEnabledDuring;
    };
    // Only NUL disables the terminal; the digit zero is an ordinary character.
    for (Case c : {Case{'\0', false}, Case{'0', true}, Case{1, true}}) {
        UploadRig rig;
        ImageFiles files;
        rig.image.fileName.assign(files.write("image.bin", patternBytes(4500)));
        rig.image.size = 4500;
        rig.uploadSettings.terminalDuringUpload = c.terminalDuringUpload;
        rig.uploadSettings.postUploadPauseMs = 7000;
        struct During {
            bool window, configMenu, ethernetMenu, inProgress, terminal;
        };
        std::vector<During> during;
        // The peer is called for each write: the probe, the header and blocks alike. It records
        // what the window, menus, upload flag and terminal show at that moment.
        rig.openSerial(1, [&](std::string_view) {
            during.push_back({rig.progressDisplay.visible, rig.view.configVisible, rig.view.ethernetVisible,
                              rig.uploader.inProgress(), rig.view.terminalEnabled});
            return std::string();
        });
        rig.uploader.upload(false);

        // Three writes during the transfer, one for each of the 2000, 2000 and 500-byte blocks of
        // the 4500-byte file.
        ASSERT_EQ(during.size(), 3u);
        for (const During& d : during) {
            EXPECT_TRUE(d.window);
            EXPECT_FALSE(d.configMenu);
            EXPECT_FALSE(d.ethernetMenu);
            EXPECT_TRUE(d.inProgress);
            EXPECT_EQ(d.terminal, c.terminalEnabledDuring);
        }
        EXPECT_FALSE(rig.progressDisplay.visible);
        EXPECT_TRUE(rig.view.configVisible && rig.view.ethernetVisible && rig.view.terminalEnabled);
        EXPECT_FALSE(rig.uploader.inProgress());
        EXPECT_EQ(rig.view.statuses, std::vector<std::string>{kReading});
        // A 100 ms pause, then the 7000 ms post-upload pause set above. No prompt-wait sleep comes
        // between or after them.
        EXPECT_EQ(rig.clock.longSleeps, (std::vector<int>{100, 7000}));
        // After the upload the command timer runs at its normal interval again.
        EXPECT_EQ(rig.link.commandTimer().interval(), Link::kCommandTimerMs);
    }
}

TEST(UploadSteps, UnopenableFileIsReportedAndNothingIsSent) {
    UploadRig rig;
    ImageFiles files;
    const std::string missing = files.path("missing.bin");
    rig.image.fileName.assign(missing);
    rig.image.size = 4000;
    rig.openSerial(1, nullptr);
    rig.uploader.upload(true);
    // The message ends in a carriage return. No window is shown and no byte reaches the port.
    EXPECT_EQ(rig.op.messages, std::vector<std::string>{"Error opening " + missing + ".\r"});
    EXPECT_TRUE(rig.port.written.empty());
    EXPECT_EQ(rig.progressDisplay.shows, 0);
    EXPECT_FALSE(rig.uploader.inProgress());
}

// 20000 bytes make ten 2000-byte blocks. The stall in the third block must stop both the transfer
// and the script lines that follow it.
TEST(UploadFailures, SendFailureInBlockThreeOfTenStopsTheTransferAndTheScript) {
    UploadRig rig;
    ImageFiles files;
    const std::string image = files.write("image.bin", patternBytes(20000));
    unit::UnitModel unitModel = rig.unitModel(loaderModeUnit());
    int blocks = 0;
    rig.openSerial(1, [&](std::string_view bytes) {
        // Only 2000-byte writes are counted, so the probe and the header do not move the count.
        if (bytes.size() == 2000 && ++blocks == 3)
            rig.port.outputStuck = true; // the third block never leaves the port
        return unitModel.receive(bytes);
    });
    // Records the first failure event, so a stall that leads to a cancel is reported as the stall.
    const FirstFailure first(rig.events);
    const int ran = rig.runLines({"_LF " + image, "_LA 8000", "_LV 1.0", "_LD", "_LP 9"});

    EXPECT_EQ(blocks, 3) << "blocks four to ten are not sent";
    ASSERT_TRUE(first.failure());
    EXPECT_EQ(first.failure()->code, ErrorCode::SerialStalled) << "the stall, not the cancel it caused";
    EXPECT_EQ(rig.op.messages,
              (std::vector<std::string>{
                  "Error! Output Buffer never empties. Check RS232 connection. Cancel upload.",
                  cancelMessage(image),
              }));
    // After the stop nobody waits for the unit to take the image.
    EXPECT_EQ(rig.view.statuses, std::vector<std::string>{kReading});
    EXPECT_TRUE(rig.stop.requested());
    // Four lines ran, so `_LP 9` never ran.
    EXPECT_EQ(ran, 4) << "the script stops after _LD";
    // This is also why the post-upload pause is still 4000 and not 9.
    EXPECT_EQ(rig.uploadSettings.postUploadPauseMs, 4000);
}

// Rebuilds the load header the uploader sends, with the checksum in hex. Its position in the
// written stream marks where the image bytes begin; the buffer holds at most 159 characters.
std::string headerOf(const ImageRecord& image) {
    char text[160];
    std::snprintf(text, sizeof text, "LF %s %d %x %s\r", image.loadAddress.c_str(), int(image.size),
                  unsigned(image.checksum), image.versionText.c_str());
    return text;
}

TEST(UploadFailures, LinkDroppedMidUploadStopsWithoutSendingIntoNothing) {
    struct Case {
        const char* name;
        bool ethernet;
    };
    for (Case c : {Case{"serial", false}, Case{"tcp", true}}) {
        UploadRig rig;
        ImageFiles files;
        const std::string bytes = patternBytes(20000);
        const std::string image = files.write("image.bin", bytes);
        rig.describe(image);
        const std::string header = headerOf(rig.image);
        unit::UnitConfig config = loaderModeUnit();
        // Points at the port's record for serial and at the socket's record for TCP, so the checks
        // below read whichever link carried the load.
        std::string* written = &rig.port.written;
        if (c.ethernet) {
            // The unit closes the connection after 5000 image bytes, in the third block;
            // before them it takes the probe (CR, then CR LF) and the header.
            config.echo = false;
            // Three probe bytes (CR, then CR LF), the header, and 5000 image bytes. The 5000th
            // byte falls in the third block, which covers bytes 4000 to 6000.
            config.closeAfterBytes = long(3 + header.size() + 5000);
        }
        unit::UnitModel unitModel = rig.unitModel(config);
        if (c.ethernet) {
            rig.connectEthernet(3000, UploadRig::peerOf(unitModel));
            rig.socket.peerWantsClose = [&] { return unitModel.wantsClose(); };
            written = &rig.socket.written;
        } else {
            // The device goes away once the third block has reached it.
            rig.openSerial(1, UploadRig::peerOf(unitModel));
            // Runs on each clock pump and closes the device once 5000 image bytes follow the
            // header; by then the third block has gone out whole.
            rig.clock.onPump.push_back([&] {
                const auto at = written->find(header);
                if (at != std::string::npos && written->size() >= at + header.size() + 5000)
                    rig.port.close();
            });
        }
        const FirstFailure first(rig.events);
        // `_LD` loads the image that `describe` named. The `_LF` after it must not run once the
        // load has stopped the script, hence `ran` is 1.
        const int ran = rig.runLines({"_LD", "_LF " + image});

        ASSERT_TRUE(first.failure()) << c.name;
        EXPECT_EQ(first.failure()->code, ErrorCode::LinkLost) << c.name;
        const auto at = written->find(header);
        ASSERT_NE(at, std::string::npos) << c.name;
        // Exactly 6000 bytes follow the header: three whole blocks and no fourth sent into a
        // closed link.
        EXPECT_EQ(written->size() - at - header.size(), 6000u) << c.name << ": three blocks, then none";
        EXPECT_TRUE(written->compare(at + header.size(), 6000, bytes, 0, 6000) == 0) << c.name;
        EXPECT_EQ(rig.op.messages,
                  (std::vector<std::string>{"Error! Communications lost.", cancelMessage(image)}))
            << c.name;
        EXPECT_TRUE(rig.stop.requested()) << c.name;
        EXPECT_EQ(ran, 1) << c.name;
        EXPECT_FALSE(rig.progressDisplay.visible) << c.name;
        EXPECT_FALSE(rig.uploader.inProgress()) << c.name;
        EXPECT_TRUE(rig.view.configVisible && rig.view.ethernetVisible) << c.name;
    }
}

TEST(UploadFailures, FileThatShrankAfterItWasSummedSendsNoByteBeyondItsNewEnd) {
    struct Case {
        int summedSize;
        int sizeAtUpload;
        std::vector<int> sends;
    };
    // Each case cuts a different block short. 20000 cut to 5000 leaves 1000 bytes for the third
    // block, and 4500 cut to 4200 leaves 200 for the 500-byte remainder. Only the blocks still
    // whole before the cut go out.
    const std::vector<Case> cases = {
        {20000, 5000, {2000, 2000}}, // a whole block comes up short
        {4500, 4200, {2000, 2000}},  // the remainder comes up short
        {1500, 1000, {}},            // the only, partial block comes up short
    };
    for (const Case& c : cases) {
        UploadRig rig;
        ImageFiles files;
        const std::string bytes = patternBytes(std::size_t(c.summedSize));
        const std::string image = files.write("image.bin", bytes);
        unit::UnitModel unitModel = rig.unitModel(loaderModeUnit());
        rig.openSerial(1, UploadRig::peerOf(unitModel));
        rig.describe(image);
        // The file is cut after `describe` has counted and summed it, so the load still expects
        // the summed size.
        ASSERT_TRUE(QFile::resize(QString::fromStdString(image), c.sizeAtUpload));
        const FirstFailure first(rig.events);
        // The second `_LD` must not run, because the first one stops the script when the file has
        // changed.
        const int ran = rig.runLines({"_LD", "_LD"});

        ASSERT_TRUE(first.failure());
        EXPECT_EQ(first.failure()->code, ErrorCode::ImageChanged);
        EXPECT_EQ(rig.port.blockSizes, c.sends) << c.summedSize;
        ASSERT_EQ(unitModel.lines().size(), 2u) << "the probe and the header";
        EXPECT_EQ(unitModel.lines()[1].text + "\r", headerOf(rig.image));
        std::size_t sent = 0;
        for (int n : c.sends)
            sent += std::size_t(n);
        // The image starts right after the header's version field " 1.0\r", which is five
        // characters long.
        const auto imageAt = rig.port.written.find(" 1.0\r") + 5;
        EXPECT_TRUE(rig.port.written.compare(imageAt, sent, bytes, 0, sent) == 0);
        ASSERT_GE(rig.op.messages.size(), 2u);
        EXPECT_EQ(rig.op.messages[0], "Error! File " + image + " has become shorter than its " +
                                          std::to_string(c.summedSize) +
                                          " bytes since they were counted. Upload stopped.");
        EXPECT_EQ(rig.op.messages[1], cancelMessage(image));
        EXPECT_TRUE(rig.stop.requested());
        EXPECT_EQ(ran, 1);
    }
}

TEST(UploadFailures, RawSendStopsAtAFileThatShrinksOrCannotBeRead) {
    {
        UploadRig rig;
        ImageFiles files;
        const std::string image = files.write("image.bin", patternBytes(9000));
        rig.image.fileName.assign(image);
        rig.openSerial(1, [&](std::string_view) {
            // The file is cut on the first write. The first 4000-byte block is already read, but
            // bytes 4000 to 8000 of the second block no longer exist.
            QFile::resize(QString::fromStdString(image), 5000);
            return std::string();
        });
        const LoadOutcome outcome = rig.uploader.sendFileRaw(rig.image);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->code, ErrorCode::ImageChanged);
        // Also reported as a file error in the load's outcome.
        EXPECT_EQ(loadResultOf(outcome), LoadResult::FileError);
        EXPECT_EQ(rig.port.blockSizes, std::vector<int>{4000});
        EXPECT_EQ(rig.op.messages, std::vector<std::string>{"Error! File " + image +
                                                            " has become shorter than its 9000 bytes since "
                                                            "they were counted. Upload stopped."});
        EXPECT_TRUE(rig.stop.requested());
    }
    {
        UploadRig rig;
        ImageFiles files;
        const std::string folder = files.path("folder");
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        rig.image.fileName.assign(folder);
        // This size is stale and must not be trusted: the path is a folder, so nothing may be sent
        // whatever size the record holds.
        rig.image.size = 4000; // stale
        rig.openSerial(1, nullptr);
        const LoadOutcome outcome = rig.uploader.sendFileRaw(rig.image);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->code, ErrorCode::ImageUnreadable);
        EXPECT_TRUE(rig.port.blockSizes.empty());
        // Only a regular file is opened: a folder fails as a file that cannot be opened.
        EXPECT_EQ(rig.op.messages, std::vector<std::string>{"Error opening " + folder + ".\r"});
    }
}

} // namespace
