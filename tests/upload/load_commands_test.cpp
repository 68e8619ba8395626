// The load commands: the chain of arming flags, the load header, the pause and the
// limits of the image record, and the prompt check before an upload.

#include "upload_rig.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// A unit in loader mode that answers every probe with its prompt and ignores the rest.
std::string promptOnProbe(std::string_view bytes) {
    return bytes == "\r" ? "\r\n>" : "";
}

// The flags build in order: _LF names the file, _LA with an argument marks it summed, _LV with an
// argument marks it described, and only _LD after all three sends a header and uploads in
// 2000-byte blocks; otherwise _LD sends the file raw in 4000-byte blocks. The 4500-byte image
// gives 2000, 2000, 500 for an upload and 4000, 500 raw. The upload clears the chain, so the
// second _LD of the whole-chain case is raw, and a raw send leaves the named flag as it stood.
TEST(ArmingChain, OnlyACompleteChainSendsAHeaderAndUploads) {
    struct Case {
        const char* name;
        std::vector<std::string> lines; // "IMG" stands for the image file
        std::vector<int> sends;         // 2000-byte blocks: upload; 4000-byte blocks: raw send
        int headers;
        std::string armed; // the one flag of the chain that is set afterwards, if any
    };
    const std::vector<Case> cases = {
        {"_LF _LD sends raw", {"_LF IMG", "_LD"}, {4000, 500}, 0, "named"},
        {"whole chain, then raw",
         {"_LF IMG", "_LA 8000", "_LV 1.0", "_LD", "_LD"},
         {2000, 2000, 500, 4000, 500},
         1,
         ""},
        {"chain ends at _LA", {"_LF IMG", "_LA 8000", "_LD"}, {4000, 500}, 0, "summed"},
        {"unarmed _LA and _LV are ignored", {"_LA 8000", "_LV 1.0"}, {}, 0, ""},
        {"_LV without _LA is ignored", {"_LF IMG", "_LV 1.0", "_LD"}, {4000, 500}, 0, "named"},
        {"armed _LA without argument disarms", {"_LF IMG", "_LA", "_LV 1.0", "_LD"}, {4000, 500}, 0, ""},
        {"armed _LV without argument disarms", {"_LF IMG", "_LA 8000", "_LV", "_LD"}, {4000, 500}, 0, ""},
        {"described, not yet sent", {"_LF IMG", "_LA 8000", "_LV 1.0"}, {}, 0, "described"},
    };
    for (const Case& c : cases) {
        UploadRig rig;
        ImageFiles files;
        const std::string bytes = patternBytes(4500);
        const std::string image = files.write("image.bin", bytes);
        // The unit model is the peer behind serial port 1, so every byte written reaches it, and
        // its recorded images show what a header delivered.
        unit::UnitModel unitModel = rig.unitModel(loaderModeUnit());
        rig.openSerial(1, UploadRig::peerOf(unitModel));
        std::vector<std::string> lines;
        // IMG in a case line is swapped for the temporary file's path, which is only known here.
        for (std::string line : c.lines) {
            if (const auto at = line.find("IMG"); at != std::string::npos)
                line.replace(at, 3, image);
            lines.push_back(line);
        }
        rig.runLines(lines);

        EXPECT_EQ(rig.port.blockSizes, c.sends) << c.name;
        // ASSERT rather than EXPECT, since the lines after it index images()[0].
        ASSERT_EQ(int(unitModel.images().size()), c.headers) << c.name;
        if (c.headers == 1) {
            EXPECT_EQ(unitModel.images()[0].verdict, unit::Verdict::Ok);
            EXPECT_TRUE(unitModel.images()[0].bytes == bytes);
        }
        // The progress window shows once per header, so its count must equal the header count.
        EXPECT_EQ(rig.progressDisplay.shows, c.headers) << c.name;
        EXPECT_EQ(rig.script.imageNamed, c.armed == "named") << c.name;
        EXPECT_EQ(rig.script.imageSummed, c.armed == "summed") << c.name;
        EXPECT_EQ(rig.script.imageDescribed, c.armed == "described") << c.name;
        EXPECT_TRUE(rig.op.messages.empty()) << c.name;
        EXPECT_FALSE(rig.stop.requested()) << c.name;
    }
}

// The record was described with 8000 and 1.0; _LA with no argument disarms, so the following _LV
// 2.0 is ignored and every field, including the size of 300 and the sum 0x2AD4 of its 0xFF bytes,
// stays.
TEST(ArmingChain, DisarmingCommandsLeaveTheRecordAsItWas) {
    UploadRig rig;
    ImageFiles files;
    const std::string image = files.write("image.bin", std::string(300, '\xFF'));
    rig.describe(image, "8000", "1.0");
    rig.runLines({"_LF " + image, "_LA", "_LV 2.0"});
    EXPECT_EQ(rig.image.loadAddress.str(), "8000");
    EXPECT_EQ(rig.image.versionText.str(), "1.0");
    EXPECT_EQ(rig.image.size, 300);
    EXPECT_EQ(rig.image.checksum, 0x2AD4u);
}

// The header is the word, the load address as given, the size in decimal, the sum in lowercase
// hexadecimal without leading zeros and the version in upper case, ending in CR; _LC replaces the
// word, and an empty word leaves the line starting with the blank before the address. For example
// ab sums 0x61 + 0x62 = 0xC3, and a alone is 0x61.
TEST(LoadHeader, CarriesWordAddressDecimalSizeSmallHexChecksumAndVersion) {
    // 26 bytes of 0xFF and one of 69 sum to 6699 (0x1a2b).
    std::string sums6699(1024, '\0');
    // The remaining 997 bytes stay zero and add nothing to the sum, while the size still counts
    // all 1024.
    std::fill_n(sums6699.begin(), 26, '\xFF');
    sums6699[26] = char(69);
    struct Case {
        const char* name;
        std::vector<std::string> setup;
        std::string bytes;
        std::string address, version, header;
    };
    const std::vector<Case> cases = {
        {"example", {}, sums6699, "8000", "1.0", "LF 8000 1024 1a2b 1.0\r"},
        {"checksum without leading zeros",
         {},
         std::string(300, '\xFF'),
         "0x10000",
         "v2.1b-rc",
         "LF 0x10000 300 2ad4 V2.1B-RC\r"},
        {"empty file", {}, "", "8000", "1.0", "LF 8000 0 0 1.0\r"},
        {"changed word", {"_LC \"LOAD\""}, "ab", "A0 B1", "x y", "LOAD A0 B1 2 c3 X Y\r"},
        {"empty word begins with a blank", {"_LC \"\""}, "a", "8000", "1", " 8000 1 61 1\r"},
    };
    for (const Case& c : cases) {
        UploadRig rig;
        ImageFiles files;
        const std::string image = files.write("image.bin", c.bytes);
        // promptOnProbe answers the CR probe that precedes the header, so the load goes ahead.
        rig.openSerial(1, promptOnProbe);
        rig.runLines(c.setup);
        rig.describe(image, c.address, c.version);
        rig.runLines({"_LD"});
        // written starts with that probe CR, then the header, then the image bytes unchanged.
        EXPECT_EQ(rig.port.written.substr(0, 1 + c.header.size() + c.bytes.size()), "\r" + c.header + c.bytes)
            << c.name;
        EXPECT_TRUE(rig.op.messages.empty()) << c.name;
    }
}

// Only the whole text DATE, in any case, is replaced by the file's date stamp; with a trailing
// blank, or inside update, it is just upper-cased. The header's sum 126 is 0x61 + 0x62 + 0x63 =
// 294 written in hexadecimal.
TEST(LoadHeader, VersionDateInAnyCaseIsTheFilesDateStamp) {
    struct Case {
        const char* argument;
        const char* version;
    };
    const std::vector<Case> cases = {
        {"DATE", "12/25/2006_14:30:46"},
        {"date", "12/25/2006_14:30:46"},
        {"dAtE", "12/25/2006_14:30:46"},
        {"DATE ", "DATE "}, // trailing blanks are part of the text
        {"update", "UPDATE"},
    };
    for (const Case& c : cases) {
        UploadRig rig;
        ImageFiles files;
        const std::string image = files.write("image.bin", "abc");
        QFile f(QString::fromStdString(image));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The 47 seconds set here show as 46 in the stamp, since the stamp's seconds are even.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2006, 12, 25), QTime(14, 30, 47)),
                                  QFileDevice::FileModificationTime));
        f.close();
        rig.openSerial(1, promptOnProbe);
        rig.describe(image, "8000", c.argument);
        EXPECT_TRUE(rig.script.imageDescribed) << c.argument;
        rig.runLines({"_LD"});
        const std::string header = std::string("\rLF 8000 3 126 ") + c.version + "\r";
        EXPECT_EQ(rig.port.written.substr(0, header.size()), header) << c.argument;
    }
}

// The file is deleted between _LA and _LV, so the date lookup fails: its message reaches the
// operator, the text stays DATE in upper case, and the chain still reaches described.
TEST(LoadHeader, DateOfAFileGoneSinceItWasSummedKeepsTheTextAndStillArms) {
    UploadRig rig;
    ImageFiles files;
    const std::string image = files.write("image.bin", "abc");
    rig.runLines({"_LF " + image, "_LA 8000"});
    QFile::remove(QString::fromStdString(image));
    rig.runLines({"_LV date"});
    EXPECT_EQ(rig.op.messages, std::vector<std::string>{"Error opening file " + image});
    EXPECT_EQ(rig.image.versionText.str(), "DATE");
    EXPECT_TRUE(rig.script.imageDescribed);
}

// The argument is in seconds, stored as milliseconds and read from its leading digits, so 7xyz
// gives 7 and +3 gives 3; zero or a missing or non-numeric argument keeps the 4000 ms pause
// silently, while a negative number or one whose milliseconds pass 2147483647 is refused with a
// message. 2147483 x 1000 = 2147483000 still fits a signed 32-bit int; 2147484 x 1000 = 2147484000
// does not.
TEST(PauseCommand, SetsSecondsAndKeepsThePauseForZeroOrBadNumbers) {
    const std::string refused =
        "Error! _LP takes a pause of 1 to 2147483 seconds. The pause after an upload stays at 4 seconds.";
    struct Case {
        const char* line;
        int pause;
        bool message;
    };
    const std::vector<Case> cases = {
        {"_LP 10", 10000, false},    {"_LP   7xyz", 7000, false},
        {"_LP +3", 3000, false},     {"_LP 0", 4000, false},
        {"_LP", 4000, false},        {"_LP abc", 4000, false},
        {"_LP -5", 4000, true},      {"_LP 2147483", 2147483000, false},
        {"_LP 2147484", 4000, true}, {"_LP 99999999999999", 4000, true},
    };
    for (const Case& c : cases) {
        UploadRig rig;
        rig.runLines({c.line});
        EXPECT_EQ(rig.uploadSettings.postUploadPauseMs, c.pause) << c.line;
        EXPECT_EQ(rig.op.messages, c.message ? std::vector{refused} : std::vector<std::string>{}) << c.line;
        EXPECT_FALSE(rig.stop.requested()) << c.line;
    }
}

// Leading blanks after _LF are skipped but trailing ones are part of the name, so the file written
// with two trailing blanks is the one found.
TEST(FileCommand, NamesTheFileWithItsTrailingBlanksAndArmsOnlyWhenItOpens) {
    UploadRig rig;
    ImageFiles files;
    const std::string spaced = files.write("image.bin  ", "x");
    rig.runLines({"_LF   " + spaced});
    EXPECT_EQ(rig.image.fileName.str(), spaced);
    EXPECT_TRUE(rig.script.imageNamed);

    // A file that does not open still becomes the stored name and gets a message, but it neither
    // clears the named flag left by the earlier _LF nor stops the script.
    const std::string missing = files.path("missing.bin");
    rig.runLines({"_LF " + missing});
    EXPECT_EQ(rig.op.messages,
              std::vector<std::string>{"Error! Unable to open file " + missing + ". Cannot upload file."});
    EXPECT_EQ(rig.image.fileName.str(), missing);
    EXPECT_TRUE(rig.script.imageNamed) << "a failed _LF keeps the flag";
    EXPECT_FALSE(rig.stop.requested());
}

// The limits are 299 characters for the file name, 49 for the load address and 89 for the version
// text; a longer argument leaves its field as it was, stops the script and clears all three arming
// flags.
TEST(ImageRecordLimits, LongerArgumentsAreRefusedNotCut) {
    ImageFiles files;
    const std::string image = files.path("image.bin");
    files.write("image.bin", "abc");
    // image.size() + 1 + (299 - image.size()) = 300 characters, one past the limit, whatever the
    // length of the temporary folder's path.
    const std::string longName = image + "/" + std::string(299 - image.size(), 'n');
    using Field = std::string (*)(const ImageRecord&);
    // Captureless lambdas convert to the Field function pointer, so one case table can name any of
    // the three fields.
    const Field fileName = [](const ImageRecord& r) { return r.fileName.str(); };
    const Field address = [](const ImageRecord& r) { return r.loadAddress.str(); };
    const Field version = [](const ImageRecord& r) { return r.versionText.str(); };
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        Field field;
        std::string stored;
        std::string message; // empty: accepted
    };
    const std::string tail = " characters. Cannot upload file. Exiting script.";
    const std::vector<Case> cases = {
        {"file name of 300",
         {"_LF " + longName},
         fileName,
         "old.bin",
         "Error! File name is longer than 299" + tail},
        {"address of 49", {"_LF " + image, "_LA " + std::string(49, 'a')}, address, std::string(49, 'a'), ""},
        {"address of 50",
         {"_LF " + image, "_LA " + std::string(50, 'a')},
         address,
         "old",
         "Error! Load address is longer than 49" + tail},
        {"version of 89",
         {"_LF " + image, "_LA 8000", "_LV " + std::string(89, 'v')},
         version,
         std::string(89, 'V'),
         ""},
        {"version of 90",
         {"_LF " + image, "_LA 8000", "_LV " + std::string(90, 'v')},
         version,
         "OLD",
         "Error! Version text is longer than 89" + tail},
    };
    for (const Case& c : cases) {
        UploadRig rig;
        // The seeded values show that a refused argument leaves its field untouched; the version
        // seed is already upper case, as accepted versions are stored.
        rig.image.fileName.assign("old.bin");
        rig.image.loadAddress.assign("old");
        rig.image.versionText.assign("OLD");
        rig.script.imageNamed = true; // left over from an earlier _LF
        rig.runLines(c.lines);
        const bool refused = !c.message.empty();
        EXPECT_EQ(c.field(rig.image), c.stored) << c.name;
        EXPECT_EQ(rig.op.messages, refused ? std::vector{c.message} : std::vector<std::string>{}) << c.name;
        EXPECT_EQ(rig.stop.requested(), refused) << c.name;
        if (refused) {
            EXPECT_FALSE(rig.script.imageNamed || rig.script.imageSummed || rig.script.imageDescribed)
                << c.name;
        }
    }
}

// The awaited prompt starts as the normal one and the unit shows only the loader prompt, so the
// first probe runs out its limit of 130 ticks of 55 ms, 7150 ms, before the second probe succeeds;
// awaited stays at > afterwards.
TEST(PromptBeforeUpload, LoaderPromptIsTriedWhenTheAwaitedOneDoesNotCome) {
    UploadRig rig;
    ImageFiles files;
    const std::string image = files.write("image.bin", patternBytes(100));
    std::vector<std::int64_t> probes;
    rig.openSerial(1, [&](std::string_view bytes) {
        if (bytes == "\r")
            probes.push_back(rig.clock.nowMs());
        return promptOnProbe(bytes);
    });
    rig.state.prompts.awaited = rig.state.prompts.normal;
    rig.describe(image);
    EXPECT_TRUE(rig.loads.loadImage().ok());
    ASSERT_GE(probes.size(), 2u);
    EXPECT_EQ(probes[1] - probes[0], 130 * 55) << "the first probe waits 130 ticks";
    EXPECT_EQ(rig.state.prompts.awaited, '>');
    EXPECT_EQ(rig.progressDisplay.shows, 1);
    EXPECT_TRUE(rig.op.messages.empty());
}

// A silent unit gets exactly two CR probes, both under the 130-tick limit and 7150 ms apart; then
// the load fails with NoPromptBeforeUpload and the limit falls back to 400. Since no header went
// out, the chain stays described and no progress window appears.
TEST(PromptBeforeUpload, NoPromptStopsTheScriptBeforeAnyHeader) {
    UploadRig rig;
    ImageFiles files;
    const std::string image = files.write("image.bin", patternBytes(100));
    std::vector<std::pair<std::int64_t, int>> probes;
    rig.openSerial(1, [&](std::string_view bytes) {
        probes.emplace_back(rig.clock.nowMs(), rig.state.promptWait.count);
        (void)bytes;
        return std::string();
    });
    rig.describe(image);
    const LoadOutcome outcome = rig.loads.loadImage();
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->code, ErrorCode::NoPromptBeforeUpload);
    EXPECT_EQ(rig.port.written, "\r\r");
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0].second, 130);
    EXPECT_EQ(probes[1].second, 130);
    EXPECT_EQ(probes[1].first - probes[0].first, 130 * 55);
    EXPECT_EQ(rig.op.messages,
              std::vector<std::string>{"Error! Unable to receive prompt before upload.... Exiting script."});
    EXPECT_EQ(rig.state.promptWait.count, 400);
    EXPECT_TRUE(rig.script.imageDescribed) << "nothing was sent";
    EXPECT_EQ(rig.progressDisplay.shows, 0);
}

// With the loader prompt required (zarvex run), a unit that shows its normal prompt gets no
// byte of the header; the classic check (the window) takes either prompt, and so does the
// rule when the settings make both prompts the same character.
TEST(PromptBeforeUpload, RequiredLoaderPromptKeepsTheHeaderFromTheNormalPrompt) {
    struct Case {
        const char* name;
        bool required;
        char normalPrompt;
        bool sent; // the header and the image went out
    };
    const std::vector<Case> cases = {
        {"classic: the normal prompt will do", false, '#', true},
        {"required: the normal prompt refuses the load", true, '#', false},
        {"required, both prompts the same character", true, '>', true},
    };
    for (const Case& c : cases) {
        UploadRig rig;
        ImageFiles files;
        const std::string image = files.write("image.bin", patternBytes(100));
        // The unit answers every CR with the case's normal prompt, never with >.
        rig.openSerial(1, [&](std::string_view bytes) {
            return bytes == "\r" ? std::string("\r\n") + c.normalPrompt : std::string();
        });
        rig.state.prompts.normal = c.normalPrompt;
        rig.state.prompts.awaited = c.normalPrompt;
        rig.loads.requireLoaderPrompt = c.required;
        rig.describe(image);
        const LoadOutcome outcome = rig.loads.loadImage();
        EXPECT_EQ(rig.port.written.find("LF ") != std::string::npos, c.sent) << c.name;
        EXPECT_EQ(rig.progressDisplay.shows, c.sent ? 1 : 0) << c.name;
        if (c.sent)
            continue;
        ASSERT_TRUE(outcome.failure) << c.name;
        EXPECT_EQ(outcome.failure->code, ErrorCode::NotInLoaderMode) << c.name;
        // When the prompt is refused, the single probe CR is all that was written: no second probe
        // and no header, and bytesSent stays 0.
        EXPECT_EQ(rig.port.written, "\r") << c.name << ": only the probe";
        EXPECT_EQ(outcome.bytesSent, 0) << c.name;
    }
}

// For 2000 bytes W is 1011, so W/2 is 505 by integer division and the prompt-wait limit becomes
// 1011 + 120 ticks; 4000 is the default pause after an upload.
TEST(PromptBeforeUpload, HeaderIsFollowedByItsPausesThenTheUpload) {
    UploadRig rig;
    ImageFiles files;
    const std::string image = files.write("image.bin", patternBytes(2000));
    rig.openSerial(1, promptOnProbe);
    rig.describe(image);
    EXPECT_TRUE(rig.loads.loadImage().ok());
    // 2100 and 500 after the header; 100 after the window shows; the pause; W/2 twice;
    // 100 before the prompt attempt.
    EXPECT_EQ(rig.clock.longSleeps, (std::vector<int>{2100, 500, 100, 4000, 505, 505, 100}));
    // The upload of a script waits for the loader prompt afterwards.
    EXPECT_EQ(rig.view.statuses.at(1), "Waiting for prompt..");
    // A finished upload clears the described flag, so the chain must be built again before the
    // next header.
    EXPECT_FALSE(rig.script.imageDescribed);
    EXPECT_EQ(rig.state.promptWait.count, 1011 + 120);
    EXPECT_FALSE(rig.stop.requested());
}

} // namespace
