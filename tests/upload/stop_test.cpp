// A stop, whenever it comes during a run, ends that run: no image goes out after it and
// no wait of the run lasts past it.

#include "support/engine_rig.h"
#include "upload_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zarvex;
using namespace zarvex::test;

namespace {

constexpr const char* kTerminated = "Script file reading terminated by user/error(s).";

struct StoppingUnit {
    unit::UnitModel model;
    std::string received;
    std::function<void(const std::string& received)> onReceived;

    Peer peer() {
        return [this](std::string_view bytes) {
            received.append(bytes);
            const std::string reply = model.receive(bytes);
            if (onReceived)
                onReceived(received);
            return reply;
        };
    }
};

unit::UnitModel unitIn(EngineRig& rig) {
    return unit::UnitModel(loaderModeUnit(), [&rig] { return double(rig.clock.nowMs()) / 1000.0; });
}

std::string loadScript(const std::string& image) {
    return "_LF " + image + "\n_LA 8000\n_LV 1.0\n_LD\n_SC \"NEXT\"\n";
}

// The header is followed by about 2.6 s of pauses before the first block; a stop given
// there used to be undone when the progress window opened, and the image went out.
TEST(Stop, BetweenTheLoadHeaderAndTheFirstBlockSendsNoImage) {
    EngineRig rig;
    const std::string image = rig.writeFile("img.bin", patternBytes(20000));
    StoppingUnit unit{unitIn(rig), {}, {}};
    std::int64_t stoppedAt = -1;
    unit.onReceived = [&](const std::string& received) {
        if (stoppedAt < 0 && received.find("LF 8000 20000") != std::string::npos) {
            stoppedAt = rig.clock.nowMs();
            rig.stop.request();
        }
    };
    rig.openSerial(1, unit.peer());

    rig.run(loadScript(image));

    ASSERT_GE(stoppedAt, 0) << "the header went out";
    EXPECT_TRUE(rig.port.blockSizes.empty()) << "no image block after the stop";
    EXPECT_TRUE(unit.model.images().empty());
    EXPECT_EQ(unit.received.find("NEXT"), std::string::npos) << "the next line does not run";
    EXPECT_EQ(rig.view.status, kTerminated);
    EXPECT_EQ(rig.op.messages, std::vector<std::string>{"Upload cancelled/incomplete!!! Upload for " + image +
                                                        " section was incomplete."});
    EXPECT_LT(rig.clock.nowMs() - stoppedAt, 100) << "no pause of the run lasts past the stop";
}

// A stopped upload used to wait minutes for a prompt the unit, still expecting the rest
// of the image, could not give.
TEST(Stop, MidUploadEndsTheRunAtOnceWithoutAPromptWait) {
    EngineRig rig;
    const std::string image = rig.writeFile("img.bin", patternBytes(40000));
    StoppingUnit unit{unitIn(rig), {}, {}};
    std::int64_t stoppedAt = -1;
    rig.clock.onPump.push_back([&] {
        if (stoppedAt < 0 && rig.port.blockSizes.size() == 8) {
            stoppedAt = rig.clock.nowMs();
            rig.stop.request();
        }
    });
    rig.openSerial(1, unit.peer());

    rig.run(loadScript(image));

    ASSERT_GE(stoppedAt, 0);
    EXPECT_EQ(rig.port.blockSizes.size(), 8u);
    EXPECT_EQ(rig.view.status, kTerminated);
    EXPECT_EQ(rig.op.messages.size(), 1u) << "only the cancel message: no prompt wait fails after it";
    EXPECT_LT(rig.clock.nowMs() - stoppedAt, 100);
}

} // namespace

namespace {

// The raw send used to go on after a failed block, each remaining block waiting again and
// showing another message.
TEST(Stop, TheRawSendEndsAtItsFirstFailedBlock) {
    UploadRig rig;
    ImageFiles files;
    rig.openSerial(1, nullptr);
    rig.port.outputStuck = true; // the line never drains
    rig.image.fileName.assign(files.write("raw.bin", patternBytes(12000)));

    const LoadOutcome outcome = rig.uploader.sendFileRaw(rig.image);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->code, ErrorCode::SerialStalled);
    EXPECT_EQ(rig.port.blockSizes, std::vector<int>{4000});
    EXPECT_EQ(rig.op.messages,
              std::vector<std::string>{
                  "Error! Output Buffer never empties. Check RS232 connection. Cancel upload."});
    EXPECT_TRUE(rig.stop.requested());
}

} // namespace

namespace {

// A device that goes away mid-upload used to be reported as a line fault ("CTS line not
// set") after a five-second wait.
TEST(Stop, ASerialPortLostMidUploadIsReportedOnceAsLost) {
    UploadRig rig;
    ImageFiles files;
    rig.openSerial(1, nullptr);
    rig.port.ctsLow = true; // a closed device shows no CTS
    rig.port.ctsHoldsOutput = false;
    int pumps = 0;
    rig.clock.onPump.push_back([&] {
        if (++pumps == 10)
            rig.port.close(); // unplugged
    });
    rig.image.fileName.assign(files.write("img.bin", patternBytes(10000)));
    rig.image.size = 10000;

    rig.uploader.upload(true);

    ASSERT_FALSE(rig.op.messages.empty());
    EXPECT_EQ(rig.op.messages.front(), "Error! Serial port lost during upload.");
    EXPECT_EQ(
        std::count(rig.op.messages.begin(), rig.op.messages.end(), "Error! Serial port lost during upload."),
        1);
    EXPECT_TRUE(rig.stop.requested());
    EXPECT_EQ(rig.port.blockSizes.size(), 1u);
}

} // namespace
