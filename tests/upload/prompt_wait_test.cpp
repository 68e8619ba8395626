// The wait for the loader prompt after a script upload: its length W from the image
// size, its three attempts with their limits, and what a unit that never answers costs.

#include "upload_rig.h"

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

const std::string kNoPrompt =
    "Error! Unable to receive prompt after upload. Upload unsuccessful. Exiting script.";
const std::vector<std::string> kStatuses = {
    "Reading script file. Please wait....",
    "Waiting for prompt..",
    "Waiting for prompt....",
    "Waiting for prompt......",
    "Waiting for prompt........",
};

// Every classic prompt wait, in its own unit and as time: the counts are the classic
// loader's, and the types keep milliseconds out of them.
TEST(PromptWait, ClassicWaitsKeepTheirCountsAndLengths) {
    using std::chrono::milliseconds;
    struct Case {
        const char* wait;
        SerialTicks ticks;
        int count;
        milliseconds length;
    };
    const std::vector<Case> cases = {
        {"probe (port search, fresh Ethernet link)", kProbeLimit.serial, 8, milliseconds(440)},
        {"a command's default", kDefaultPromptWait, 400, milliseconds(22000)},
        {"_TC loader mode", kLoaderModeWait, 135, milliseconds(7425)},
        {"before a load header", kBeforeUploadWait, 130, milliseconds(7150)},
        {"after an empty image (W 1000)", afterImageWait(milliseconds(Uploader::promptWaitMs(0))), 1120,
         milliseconds(61600)},
        {"after 1 MiB (W 6987)", afterImageWait(milliseconds(Uploader::promptWaitMs(1 << 20))), 7107,
         milliseconds(390885)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ticks.count, c.count) << c.wait;
        EXPECT_EQ(c.ticks.duration(), c.length) << c.wait;
    }
    EXPECT_EQ(kProbeLimit.ethernet.count, 280);
    EXPECT_EQ(promptLimit(kDefaultPromptWait).ethernet.count, 6000);
    EXPECT_EQ(promptLimit(kDefaultPromptWait).ethernet.leastDuration(), milliseconds(6000));
    // A wait given as time is the fewest ticks that last it, and at least one.
    EXPECT_EQ(SerialTicks::covering(milliseconds(500)).count, 10);
    EXPECT_EQ(SerialTicks::covering(milliseconds(550)).count, 10);
    EXPECT_EQ(SerialTicks::covering(milliseconds(0)).count, 1);
    EXPECT_EQ(SerialTicks::leftOf(SerialTicks{400}, milliseconds(1100), SerialTicks{8}).count, 380);
    EXPECT_EQ(SerialTicks::leftOf(SerialTicks{10}, milliseconds(1100), SerialTicks{8}).count, 8);
}

// What the loader had set up when it sent each probe after the image.
struct Attempt {
    std::int64_t atMs;
    int limit;
    std::int64_t timerInterval;
    char awaited;
};

struct WaitRig : UploadRig {
    ImageFiles files;
    std::vector<Attempt> attempts;
    int answerAttempt = 0; // the attempt the unit answers (1-based); 0 never

    // A unit behind either link that takes the image and answers only the chosen probe.
    Peer unit() {
        return [this](std::string_view bytes) -> std::string {
            if (bytes != "\r")
                return "";
            attempts.push_back({clock.nowMs(), state.promptWait.count, link.commandTimer().interval().count(),
                                state.prompts.awaited});
            return int(attempts.size()) == answerAttempt ? "\r\n>" : "";
        };
    }
    void upload(int size, bool ethernet) {
        image.fileName.assign(files.write("image.bin", patternBytes(std::size_t(size))));
        image.size = size;
        state.prompts.awaited = '#'; // the wait must look for the loader prompt itself
        if (ethernet)
            connectEthernet(3000, unit());
        else
            openSerial(1, unit());
        uploader.upload(true);
    }
};

TEST(PromptWait, LengthGrowsWithTheImageSize) {
    struct Case {
        int size;
        int w;
    };
    for (Case c : {Case{0, 1000}, Case{2000, 1011}, Case{1048576, 6987}}) {
        EXPECT_EQ(Uploader::promptWaitMs(c.size), c.w) << c.size;
        WaitRig rig;
        rig.answerAttempt = 1;
        rig.upload(c.size, false);
        ASSERT_EQ(rig.attempts.size(), 1u) << c.size;
        EXPECT_EQ(rig.attempts[0].limit, c.w + 120) << "ticks of 55 ms, not milliseconds";
        EXPECT_EQ(rig.attempts[0].awaited, '>');
        const std::vector<int> tail(rig.clock.longSleeps.end() - 3, rig.clock.longSleeps.end());
        EXPECT_EQ(tail, (std::vector<int>{c.w / 2, c.w / 2, 100})) << c.size;
        // A prompt that came keeps the computed limit in force.
        EXPECT_EQ(rig.state.promptWait.count, c.w + 120);
        EXPECT_EQ(rig.link.commandTimer().interval(), std::chrono::milliseconds(14000));
        EXPECT_FALSE(rig.stop.requested());
        EXPECT_TRUE(rig.op.messages.empty());
    }
}

TEST(PromptWait, UnitThatNeverAnswersGetsThreeAttemptsThenStopsTheScript) {
    struct Case {
        const char* name;
        bool ethernet;
        int size;
        std::int64_t attemptMs; // how long one unanswered attempt lasts
        int timerDuringWait;    // CommandTimer interval while the attempts run
        std::int64_t beforeThirdMs;
    };
    const int w0 = 1000, w2000 = 1011;
    const std::vector<Case> cases = {
        // Serial: the port waits the limit in 55 ms ticks.
        {"serial", false, 2000, std::int64_t(w2000 + 120) * 55, int(Link::kCommandTimerMs.count()), 0},
        // Ethernet: CR, 200 ms, CR LF, 6000 passes of 1 ms, 100 ms.
        {"ethernet", true, 0, 200 + 6000 + 100, w0 + 14000, 2000},
    };
    for (const Case& c : cases) {
        WaitRig rig;
        rig.upload(c.size, c.ethernet);
        const int w = Uploader::promptWaitMs(c.size);

        ASSERT_EQ(rig.attempts.size(), 3u) << c.name;
        EXPECT_EQ(rig.attempts[1].atMs - rig.attempts[0].atMs, c.attemptMs + 2500) << c.name;
        EXPECT_EQ(rig.attempts[2].atMs - rig.attempts[1].atMs, c.attemptMs + c.beforeThirdMs) << c.name;
        const int limits[] = {w + 120, w + 120, 400};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rig.attempts[i].limit, limits[i]) << c.name << " attempt " << i + 1;
            EXPECT_EQ(rig.attempts[i].timerInterval, c.timerDuringWait) << c.name << " attempt " << i + 1;
            EXPECT_EQ(rig.attempts[i].awaited, '>') << c.name;
        }
        EXPECT_EQ(rig.view.statuses, kStatuses) << c.name;
        EXPECT_EQ(rig.op.messages, std::vector{kNoPrompt}) << c.name;
        EXPECT_TRUE(rig.stop.requested()) << c.name;
        EXPECT_EQ(rig.state.promptWait.count, 400) << c.name;
        EXPECT_EQ(rig.link.commandTimer().interval(), std::chrono::milliseconds(14000)) << c.name;
    }
}

TEST(PromptWait, SecondAttemptThatSucceedsEndsTheWaitQuietly) {
    WaitRig rig;
    rig.answerAttempt = 2;
    rig.upload(4500, false);
    EXPECT_EQ(rig.attempts.size(), 2u);
    EXPECT_EQ(rig.view.statuses, kStatuses);
    EXPECT_TRUE(rig.op.messages.empty());
    EXPECT_FALSE(rig.stop.requested());
    EXPECT_EQ(rig.state.promptWait.count, Uploader::promptWaitMs(4500) + 120);
}

TEST(PromptWait, LinkGoneDuringTheWaitAlsoReportsLostCommunications) {
    WaitRig rig;
    rig.clock.onPump.push_back([&] {
        if (rig.attempts.size() == 1)
            rig.port.close();
    });
    rig.upload(100, false);
    EXPECT_EQ(rig.attempts.size(), 1u) << "no link, no further probe";
    EXPECT_EQ(rig.op.messages, (std::vector<std::string>{kNoPrompt, "Error! Communications lost."}));
    EXPECT_TRUE(rig.stop.requested());
}

// Waiting on the unit (--waits prompt): what the unit says after the image's last block
// ends the wait; a prompt it showed during the image does not. Without an answer, one CR
// goes out once the pause in force has passed, and the wait ends at the fixed waits' limit.
struct OnPromptRig : UploadRig {
    ImageFiles files;
    std::int64_t size = 0;
    std::int64_t got = 0;
    std::string stray;       // sent back for the first block
    std::string imageAnswer; // sent back for the last block
    bool answersCr = false;
    std::int64_t imageEndMs = -1;
    std::vector<std::int64_t> crAtMs;

    Peer unit() {
        return [this](std::string_view bytes) -> std::string {
            std::string out;
            if (got < size) {
                out += got == 0 ? stray : "";
                got += std::int64_t(bytes.size());
                if (got >= size) {
                    imageEndMs = clock.nowMs();
                    out += imageAnswer;
                }
                return out;
            }
            if (bytes == "\r") {
                crAtMs.push_back(clock.nowMs());
                return answersCr ? "\r\n>" : "";
            }
            return "";
        };
    }
    void upload(int bytes, bool ethernet) {
        size = bytes;
        state.waits = WaitMode::Prompt;
        image.fileName.assign(files.write("image.bin", patternBytes(std::size_t(bytes))));
        image.size = bytes;
        if (ethernet)
            connectEthernet(3000, unit());
        else
            openSerial(1, unit());
        uploader.upload(true);
    }
};

TEST(PromptWait, WaitingOnTheUnitTakesOnlyTheAnswerAfterTheLastBlock) {
    struct Case {
        const char* name;
        std::string stray;
        std::string imageAnswer;
        bool answersCr;
        std::size_t crs;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"answers with the image", "", "\r\nOK\r\n>", false, 0, false},
        {"stray prompt in the first block", ">", "", true, 1, false},
        {"answers only a CR", "", "\r\nOK\r\n", true, 1, false},
        {"never answers", ">", "", false, 1, true},
    };
    const int pauseMs = UploadSettings{}.postUploadPauseMs;
    for (bool ethernet : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ethernet ? ", ethernet" : ", serial"));
            OnPromptRig rig;
            rig.stray = c.stray;
            rig.imageAnswer = c.imageAnswer;
            rig.answersCr = c.answersCr;
            rig.upload(4500, ethernet);
            ASSERT_GE(rig.imageEndMs, 0);
            EXPECT_EQ(rig.crAtMs.size(), c.crs);
            // Virtual time: the CR goes once the pause in force has passed, not before.
            if (!rig.crAtMs.empty()) {
                EXPECT_GE(rig.crAtMs[0] - rig.imageEndMs, pauseMs);
                EXPECT_LT(rig.crAtMs[0] - rig.imageEndMs, pauseMs + 50);
            }
            const std::int64_t waited = rig.clock.nowMs() - rig.imageEndMs;
            if (c.fails) {
                EXPECT_EQ(rig.op.messages, std::vector{kNoPrompt});
                EXPECT_TRUE(rig.stop.requested());
                const std::int64_t limit = Uploader::promptWaitLimitMs(4500, pauseMs, ethernet);
                EXPECT_GE(waited, limit);
                EXPECT_LT(waited, limit + 50);
            } else {
                EXPECT_TRUE(rig.op.messages.empty());
                EXPECT_FALSE(rig.stop.requested());
                EXPECT_LT(waited, (c.crs == 0 ? 0 : pauseMs) + 200);
            }
            EXPECT_EQ(rig.state.prompts.awaited, '>');
            EXPECT_EQ(rig.link.commandTimer().interval(), std::chrono::milliseconds(14000));
        }
    }
}

} // namespace
