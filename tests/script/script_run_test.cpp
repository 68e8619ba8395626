// Scripts run through the reader and the dispatcher against an in-process unit.

#include "support/engine_rig.h"

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Status text the view must show once a script has been read to its end.
const std::string kSuccess = "SUCCESS. Reading script file complete";
// Status text the view must show once a run has been cancelled or stopped before its end.
const std::string kTerminated = "Script file reading terminated by user/error(s).";

// A rig with a plain serial "unit" that takes everything and answers nothing.
struct Quiet : EngineRig {
    // Port 1 opens with no peer, so every written byte stays in port.written and no reply ever
    // comes back to a command that waits for one.
    Quiet() { openSerial(1, nullptr); }
};

TEST(Reader, ClassifiesLinesAndRunsCommandsAsTheyAreRead) {
    // Fields for one case: sent is every byte the port must hold afterwards, in order. rows is
    // script.lineIndex afterwards. From these cases, a line whose first word starts with _ takes a
    // row even when the word is unknown or lower case. Comment lines, text-only lines and lines
    // after _FI take none.
    struct Case {
        const char* name;
        std::string script;
        std::string sent;
        int rows;
    };
    const std::vector<Case> cases = {
        {"empty file", "", "", 0},
        {"blanks before _", "   _SC \"a\"\n", "a\r", 1},
        {"text before _", "abc_SC \"b\"\n", "b\r", 1},
        {"; before _ is a comment", ";_SC \"c\"\nx ; _SC \"c\"\n", "", 0},
        {"; after _ belongs to the line", "_SC \"d;e\"\n", "d;e\r", 1},
        {"CR LF line ends", "_SC \"x\"\r\n_SC \"y\"\r\n", "x\ry\r", 2},
        {"no final line end", "_SC \"x\"\n_SC \"z\"", "x\rz\r", 2},
        {"lower-case word is unknown", "_sc \"no\"\n_SC \"yes\"\n", "yes\r", 2},
        {"longer word is still _SC", "_SCRIPT \"w\"\n", "w\r", 1},
        {"unknown word between known ones", "_SC \"1\"\n_XX \"?\"\n_SC \"2\"\n", "1\r2\r", 3},
        {"no quote does nothing", "_SC nothing\n_SC \"n\"\n", "n\r", 2},
        {"^M escape adds a CR", "_SC \"a^M\"\n", "a\r\r", 1},
        {"_FI ends the run", "_SC \"1\"\n_FI\n_SC \"2\"\n", "1\r", 2},
        {"lines with neither are ignored", "hello\n\n\n_SC \"h\"\n", "h\r", 1},
    };
    // A fresh rig per case, so written bytes, rows and messages cannot carry over from the case
    // before.
    for (const Case& c : cases) {
        Quiet rig;
        // Every case, the empty file included, must return 1, end with the success status,
        // re-enable the buttons and show the operator nothing.
        EXPECT_EQ(rig.run(c.script), 1) << c.name;
        EXPECT_EQ(rig.port.written, c.sent) << c.name;
        EXPECT_EQ(rig.script.lineIndex, c.rows) << c.name;
        EXPECT_EQ(rig.view.status, kSuccess) << c.name;
        EXPECT_TRUE(rig.view.buttons) << c.name;
        EXPECT_TRUE(rig.op.messages.empty()) << c.name;
    }
}

TEST(Reader, ScriptThatCannotBeOpened) {
    Quiet rig;
    // scriptPath is set directly and engine.runScript is called, so the open failure can be read
    // from the RunOutcome and not only from an int result.
    rig.script.scriptPath = rig.path("missing.sld");
    const RunOutcome outcome = rig.engine.runScript();
    EXPECT_FALSE(outcome.completed);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->code, ErrorCode::UnreadableScript);
    EXPECT_EQ(rig.op.messages,
              std::vector<std::string>{"Error opening file " + rig.path("missing.sld") + " for read."});
    // The status keeps a single space: neither the success text nor the terminated text is shown
    // when the file cannot be opened.
    EXPECT_EQ(rig.view.status, " ");
    EXPECT_TRUE(rig.view.buttons);
}

// Joins times copies of line; a count of 0 or less gives an empty string.
std::string repeatedLine(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

TEST(Reader, BadInputEndsWithAClearMessage) {
    struct Case {
        const char* name;
        std::string script;
        int result;
        std::string message; // prefix of the one message expected, or empty for none
    };
    std::string manyLines;
    for (int i = 0; i < 10000; ++i)
        manyLines += "_XX\n";
    // 20,000 bytes of i*131 mod 256. Because 131 is odd, each run of 256 bytes holds every byte
    // value once, with NULs, line ends, semicolons and underscores in no useful order.
    std::string binary;
    for (int i = 0; i < 20000; ++i)
        binary += char((i * 131) & 0xFF);
    // Sizes: 10<<20 is 10,485,760 bytes on one line and 2<<20 is 2,097,152 semicolons, both past
    // the 65536-byte line limit. 200,000 ten-byte comment lines make 2,000,000 bytes with every
    // line short, so the 1,048,576-byte file limit trips instead. The 200 case is 5+195+1 = 201
    // characters and is refused; the 199 case is 5+193+1 = 199 and is accepted. Length 17 keeps
    // the NUL but drops the final line end of the 18-byte literal.
    const std::vector<Case> cases = {
        {"10,000 command lines", manyLines, 0, "Error! Script has more than 300 command lines (line 301)"},
        {"10 MB line", "_SC \"" + std::string(10 << 20, 'x') + "\"\n", 0,
         "Error! Script file: line 1 is longer than 65536 bytes"},
        {"2 MB of comments", std::string(2 << 20, ';'), 0,
         "Error! Script file: line 1 is longer than 65536 bytes"},
        {"2 MB of short comment lines", repeatedLine("; comment\n", 200000), 0,
         "Error! Script file: the file is larger than 1048576 bytes"},
        {"200-character line", "_SC \"" + std::string(195, 'y') + "\"\n", 0,
         "Error! Script line 1 is longer"},
        {"199-character line", "_SC \"" + std::string(193, 'y') + "\"\n", 1, ""},
        {"NUL bytes", std::string("_SC \"a\0b\"\n_SC \"c\"\n", 17), 1, ""},
        {"unterminated quotes", "_SC \"abc\n_CS \"x _SC \"y\"\n_DM \"\n_PC \"\n", 1, ""},
        {"binary file", binary, -1, ""},
    };
    for (const Case& c : cases) {
        Quiet rig;
        const int result = rig.run(c.script);
        // A result of -1 skips the return check: for the binary file only the bounds below are
        // required.
        if (c.result >= 0) {
            EXPECT_EQ(result, c.result) << c.name;
        }
        // The message is checked as a prefix at position 0, so the text after it may vary.
        if (!c.message.empty()) {
            ASSERT_EQ(rig.op.messages.size(), 1u) << c.name;
            EXPECT_EQ(rig.op.messages[0].rfind(c.message, 0), 0u) << c.name << ": " << rig.op.messages[0];
        }
        EXPECT_TRUE(rig.view.buttons) << c.name;
        // Whatever the input, lineIndex must stay within two past kRows, so table overflow is
        // checked in every case, the binary file included.
        EXPECT_LE(rig.script.lineIndex, ScriptState::kRows + 2) << c.name;
    }
}

TEST(Reader, CancelStopsBeforeTheNextLine) {
    Quiet rig;
    // The cancel happens inside the _DM message. The run still returns 1, but the _SC on the next
    // line must not be sent.
    rig.op.onMessage = [&](const std::string&) { rig.progress.cancel(); };
    EXPECT_EQ(rig.run("_DM \"stop here\"\n_SC \"never\"\n"), 1);
    EXPECT_EQ(rig.port.written, "");
    EXPECT_EQ(rig.view.status, kTerminated);
}

TEST(Reader, LostEthernetLinkEndsTheRun) {
    EngineRig rig;
    // The unit model is built with echo off.
    unit::UnitModel unit({.echo = false});
    rig.connectEthernet(3000, peerOf(unit));
    // Showing the _DM text "drop" makes the peer close. The next line then finds the link gone, so
    // the run returns 0 with "Exiting script" and nothing reaches the socket.
    rig.op.onMessage = [&](const std::string& text) {
        if (text == "drop")
            rig.socket.peerCloses();
    };
    EXPECT_EQ(rig.run("_DM \"drop\"\n_SC \"never\"\n"), 0);
    EXPECT_EQ(rig.op.messages, (std::vector<std::string>{"drop", "Exiting script"}));
    EXPECT_EQ(rig.socket.written, "");
}

TEST(Conditionals, VersionAndTextComparesOverReplies) {
    struct Case {
        std::string reply;
        std::string line;
        bool runs;
        std::string message;
    };
    // Each case stores reply in lastReply before the run. Going case by case, _AG/_AL compare the
    // part before the dot (2) and _IG/_IL the part after it (06 against 6). G passes on equal and
    // L only on less. A leading letter or an empty reply gives the version message. _CS passes
    // when the text is contained, _CN when it is not, and _CE on an exact match. An empty _CS text
    // always passes, while an empty _CE text passes only on an empty reply.
    const std::vector<Case> cases = {
        {"2.06", R"(_AG "2" _SC "HIT")", true, ""},
        {"2.06", R"(_AG "3" _SC "HIT")", false, ""},
        {"2.06", R"(_AL "3" _SC "HIT")", true, ""},
        {"2.06", R"(_IG "6" _SC "HIT")", true, ""},
        {"2.06", R"(_IL "6" _SC "HIT")", false, ""},
        {"v2.06", R"(_AG "0" _SC "HIT")", false, "Prev _QC does not have version info."},
        {"", R"(_IL "9" _SC "HIT")", false, "Prev _QC does not have version info."},
        {"2.06", R"(_AG "1")", false, "Error! No line found after successful _CS/_CN"},
        {"FW 2.06 ready", R"(_CS "2.06" _SC "HIT")", true, ""},
        {"FW 2.06 ready", R"(_CN "2.06" _SC "HIT")", false, ""},
        {"FW 2.06 ready", R"(_CE "FW 2.06 ready" _SC "HIT")", true, ""},
        {"FW", R"(_CS "" _SC "HIT")", true, ""},
        {"FW", R"(_CN "" _SC "HIT")", false, ""},
        {"FW", R"(_CE "" _SC "HIT")", false, ""},
        {"", R"(_CE "" _SC "HIT")", true, ""},
        {"FW\\r", R"(_CS "\r" _SC "HIT")", false, ""},
        {"FW", R"(_CN "W\n" _SC "HIT")", true, ""},
        {"FW", R"(_CE "FW")", false, "Error! No line found after successful _CE"},
        {"FW", R"(_CS "F")", false, "Error! No line found after successful _CS/_CN"},
        {"2.06", R"(_AG "2" _CS "2" _SC "HIT")", true, ""},
        {"2.06", R"(_AG "2" _CS "9" _SC "HIT")", false, ""},
        {"FW", R"(_CS "F" plain text)", false, ""},
    };
    for (const Case& c : cases) {
        Quiet rig;
        rig.script.lastReply.assign(c.reply);
        // The trailing _SC "after" shows that the run goes on past the conditional line, whether
        // its command ran, was skipped or reported a missing line.
        EXPECT_EQ(rig.run(c.line + "\n_SC \"after\"\n"), 1) << c.line;
        EXPECT_EQ(rig.port.written, (c.runs ? "HIT\r" : "") + std::string("after\r")) << c.line;
        EXPECT_EQ(rig.op.messages, c.message.empty() ? std::vector<std::string>{} : std::vector{c.message})
            << c.line;
    }
}

TEST(Conditionals, NestedCommandThatStopsTheScriptStopsIt) {
    Quiet rig; // nothing answers: _TC fails
    rig.script.lastReply.assign("2.06");
    // _AG passes on 2.06, so the nested _TC runs and fails with no answer. That failure must end
    // the whole run with 0.
    EXPECT_EQ(rig.run("_AG \"1\" _TC \"\"\n_SC \"never\"\n"), 0);
    EXPECT_EQ(rig.op.messages.back(), "Error! Unable to get response from unit(_TC)! Exiting script");
    EXPECT_EQ(rig.port.written.find("never"), std::string::npos);
}

TEST(Query, QcKeepsTheReplyWithoutLineEndsAndNothingOfAnEarlierOne) {
    EngineRig rig;
    unit::UnitModel unit({.versionText = "2.06 build 1234567890"});
    rig.openSerial(1, peerOf(unit));
    // The ^M inside the _QC argument goes out as a space, followed by the single closing CR.
    EXPECT_EQ(rig.run("_QC \"VER^M\"\n"), 1);
    EXPECT_EQ(rig.port.written, "VER \r");
    EXPECT_EQ(rig.script.lastReply.str(), "2.06 build 1234567890");

    unit::UnitModel shorter({.versionText = "3.1"});
    // Swapping the peer for a unit with a shorter version checks that "3.1" replaces the earlier
    // reply whole and that _AG "3" now passes.
    rig.port.peers[1] = peerOf(shorter);
    EXPECT_EQ(rig.run("_QC \"VER\"\n_AG \"3\" _SC \"NEW\"\n"), 1);
    EXPECT_EQ(rig.script.lastReply.str(), "3.1");
    EXPECT_NE(rig.port.written.find("NEW\r"), std::string::npos);

    rig.port.peers[1] = nullptr; // no reply: lastReply empties, the script goes on
    EXPECT_EQ(rig.run("_QC \"VER\"\n_SC \"on\"\n"), 1);
    EXPECT_EQ(rig.script.lastReply.str(), "");
    EXPECT_EQ(rig.op.messages, std::vector<std::string>{"Error! No response detected with _QC command"});
    EXPECT_NE(rig.port.written.find("on\r"), std::string::npos);

    // Stopping at the first failure (zarvex run): nothing after the failed line goes out, and
    // the outcome names the line and its command.
    rig.engine.stopAtFirstFailure = true;
    // Cleared so the find below sees only this run's bytes.
    rig.port.written.clear();
    EXPECT_EQ(rig.run("_QC \"VER\"\n_SC \"on\"\n"), 0);
    EXPECT_EQ(rig.port.written.find("on\r"), std::string::npos);
    ASSERT_TRUE(rig.outcome.failure);
    EXPECT_EQ(rig.outcome.failure->code, ErrorCode::NoResponse);
    EXPECT_EQ(rig.outcome.line, 1);
    // The outcome holds the failing line's text without its line end.
    EXPECT_EQ(rig.outcome.command, "_QC \"VER\"");
}

TEST(Query, PcChangesTheLoaderPromptForLaterRuns) {
    Quiet rig;
    rig.run("_PC \"$\"\n");
    EXPECT_EQ(rig.state.prompts.loader, '$');
    // A _PC whose quote never closes leaves the loader prompt as it was.
    rig.run("_PC \"\n");
    EXPECT_EQ(rig.state.prompts.loader, '$');
}

TEST(Dialogs, AnswersHoldAcrossRunsUntilTheNextQuestion) {
    Quiet rig;
    // Before any _DQ has been asked, neither _DO nor _DC runs its command.
    EXPECT_EQ(rig.run("_DO _SC \"ok0\"\n_DC _SC \"cancel0\"\n"), 1);
    EXPECT_EQ(rig.port.written, "");

    rig.op.answers = {true};
    rig.run("_DQ \"Load?^MSure\"\n_DO _SC \"ok1\"\n_DC _SC \"cancel1\"\n");
    // The question carries the title before the bar, and ^M turns into a CR.
    EXPECT_EQ(rig.op.questions, std::vector<std::string>{"Zarvex - Query|Load?\rSure"});
    // The yes answer from the earlier run still holds. Of the two bare _DO lines, exactly one
    // message about a missing line is expected.
    rig.run("_DO _SC \"ok2\"\n_DC _SC \"cancel2\"\n_DO\n_DO \n");
    EXPECT_EQ(rig.port.written, "ok1\rok2\r");
    EXPECT_EQ(rig.op.messages, std::vector<std::string>{"Error! No line found after successful _DO"});

    rig.op.answers = {false};
    // With a no answer only _DC lines run. _DC _FI ends the run early, yet the status is still the
    // success text.
    rig.run("_DQ \"again\"\n_DC _SC \"cancel3\"\n_DO _SC \"ok3\"\n_DC _FI\n_SC \"never\"\n");
    EXPECT_EQ(rig.port.written, "ok1\rok2\rcancel3\r");
    EXPECT_EQ(rig.view.status, kSuccess);
}

TEST(Dialogs, DmShowsItsTextWithLineBreaks) {
    Quiet rig;
    rig.run("_DM \"one^Mtwo^Mthree\"\n");
    EXPECT_EQ(rig.op.messages, std::vector<std::string>{"one\rtwo\rthree"});
}

TEST(Waits, DySleepsInOneMillisecondSteps) {
    struct Case {
        std::string line;
        long sleeps;
    };
    // Each case gives the expected number of one-millisecond steps. A missing, zero, negative or
    // non-numeric argument yields one step. The huge argument must stop at a bounded count and not
    // run its full length.
    for (const Case& c : std::vector<Case>{{"_DY 5", 23},
                                           {"_DY 10", 45},
                                           {"_DY", 1},
                                           {"_DY 0", 1},
                                           {"_DY -4", 1},
                                           {"_DY x", 1},
                                           {"_DY 99999999999", 3600001}}) {
        Quiet rig;
        rig.run(c.line + "\n");
        EXPECT_EQ(rig.clock.oneMsSleeps, c.sleeps + 1) << c.line; // +1: the dispatcher's own
    }
}

TEST(Waits, AStopDuringDyEndsTheDelayAndTheRun) {
    Quiet rig;
    long pumpsSeen = 0;
    // The third pump asks for a stop, so the endless delay must end under 1000 steps and the next
    // line must not be sent.
    rig.clock.onPump.push_back([&] {
        if (++pumpsSeen == 3)
            rig.stop.request();
    });
    rig.run("_DY 99999999999\n_SC \"never\"\n");
    EXPECT_LT(rig.clock.oneMsSleeps, 1000);
    EXPECT_EQ(rig.port.written.find("never"), std::string::npos);
}

TEST(Waits, LtSetsTheTerminalSwitch) {
    Quiet rig;
    // "_LT " with a space and nothing after it clears the switch to '\0'. A bare "_LT" leaves the
    // earlier '0' alone.
    rig.run("_LT \n");
    EXPECT_EQ(rig.uploadSettings.terminalDuringUpload, '\0');
    rig.run("_LT 0\n");
    EXPECT_EQ(rig.uploadSettings.terminalDuringUpload, '0');
    rig.run("_LT\n");
    EXPECT_EQ(rig.uploadSettings.terminalDuringUpload, '0');
}

TEST(Waits, WpFindsWhicheverPromptTheUnitShows) {
    EngineRig rig;
    unit::UnitModel unit({.startInLoaderMode = true});
    rig.openSerial(1, peerOf(unit));
    // The awaited prompt starts as '#' while the unit shows its loader prompt, so _WP has to probe
    // past the first choice.
    rig.state.prompts.awaited = '#';
    rig.state.promptWait = SerialTicks{20};
    EXPECT_EQ(rig.run("_WP\n"), 1);
    // _WP adopts whichever prompt answered.
    EXPECT_EQ(rig.state.prompts.awaited, '>');
    EXPECT_EQ(rig.port.written, "\r\r\r"); // awaited '#', normal '#', loader '>'
}

TEST(Waits, WpWithoutAnyPromptEndsOnStop) {
    // Run once with a peerless serial port and once with no link at all.
    for (bool serial : {true, false}) {
        EngineRig rig;
        if (serial)
            rig.openSerial(1, nullptr);
        // The cancel comes only after 120,000 virtual ms, so _WP must keep waiting until then and
        // then stop soon after.
        rig.clock.onPump.push_back([&] {
            if (rig.clock.nowMs() > 120000)
                rig.progress.cancel();
        });
        // A cancelled _WP still returns 1, but the terminated status shows and the next line is
        // not sent.
        EXPECT_EQ(rig.run("_WP\n_SC \"never\"\n"), 1);
        EXPECT_EQ(rig.view.status, kTerminated);
        EXPECT_LT(rig.clock.nowMs(), 200000);
    }
}

TEST(TestLoaderMode, ProbeSequencesAndWaits) {
    // sleeps is the space-separated trace of the rig's sleeps in ms. elapsedMs of -1 skips the
    // time check. prompt and limit are the awaited prompt and promptWait count left afterwards.
    struct Case {
        const char* name;
        unit::UnitConfig unit;
        int result;
        std::string sent;
        std::string sleeps;
        std::int64_t elapsedMs;
        std::string message;
        char prompt;
        int limit;
    };
    // Used only to build the expected time of the silent case: 200+500+2500+2000+5*7425 = 42,325
    // ms, allowed 10 ms either way.
    const std::int64_t wait = 135 * 55;
    const std::vector<Case> cases = {
        {"already in loader mode",
         {.echo = false, .startInLoaderMode = true},
         1,
         "\r",
         "200 500",
         -1,
         "",
         '>',
         400},
        {"enters loader mode", {.echo = false}, 1, "\rLOADR\r\n\r", "200 500 500", -1, "", '>', 400},
        {"only the normal prompt",
         {.echo = false, .onlyPrompt = '#'},
         0,
         "\rLOADR\r\n\r\r\r\r",
         "200 500 2500 2000",
         -1,
         "Error! Unit not in Loader Mode! Exiting script",
         '#',
         135},
        {"never answers",
         {.silent = true},
         0,
         "\rLOADR\r\n\r\r\r\r",
         "200 500 2500 2000",
         200 + 500 + 2500 + 2000 + 5 * wait,
         "Error! Unable to get response from unit(_TC)! Exiting script",
         '#',
         135},
    };
    for (const Case& c : cases) {
        EngineRig rig;
        unit::UnitModel unit(c.unit);
        rig.openSerial(1, peerOf(unit));
        const auto before = rig.clock.nowMs();
        EXPECT_EQ(rig.run("_TC \"^M\"\n"), c.result) << c.name;
        EXPECT_EQ(rig.port.written, c.sent) << c.name;
        EXPECT_EQ(rig.clock.sleepTrace(), c.sleeps) << c.name;
        if (c.elapsedMs >= 0) {
            EXPECT_NEAR(double(rig.clock.nowMs() - before), double(c.elapsedMs), 10.0) << c.name;
        }
        EXPECT_EQ(rig.op.messages, c.message.empty() ? std::vector<std::string>{} : std::vector{c.message})
            << c.name;
        // Success leaves '>' awaited with a count of 400. Failure leaves '#' with 135.
        EXPECT_EQ(rig.state.prompts.awaited, c.prompt) << c.name;
        EXPECT_EQ(rig.state.promptWait.count, c.limit) << c.name;
    }
}

// Waiting on the unit: the probe ends at either prompt, the entry command follows the normal
// one at once, its answer may carry the loader prompt, and CR probes ask for it until 10 s
// after the entry command. Times are virtual.
TEST(TestLoaderMode, WaitingOnTheUnitEntersAtOnceAndGivesUpTenSecondsAfterTheEntryCommand) {
    // With prompt waits, a unit that shows only '#' fails at 200+10,000 ms. A silent unit fails at
    // 200+7,425+10,000 = 17,625 ms.
    struct Case {
        const char* name;
        unit::UnitConfig unit;
        int result;
        std::string sent;
        std::int64_t elapsedMs;
        std::string message;
    };
    const std::int64_t probe = 135 * 55;
    const std::vector<Case> cases = {
        {"already in loader mode", {.echo = false, .startInLoaderMode = true}, 1, "\r", 200, ""},
        {"enters loader mode", {.echo = false}, 1, "\rLOADR\r\n", 200, ""},
        {"only the normal prompt",
         {.echo = false, .onlyPrompt = '#'},
         0,
         "\rLOADR\r\n\r\r\r\r",
         200 + 10000,
         "Error! Unit not in Loader Mode! Exiting script"},
        {"never answers",
         {.silent = true},
         0,
         "\rLOADR\r\n\r\r\r\r",
         200 + probe + 10000,
         "Error! Unable to get response from unit(_TC)! Exiting script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        // The wait mode must be set before the run so that _TC uses prompt waits.
        rig.state.waits = WaitMode::Prompt;
        unit::UnitModel unit(c.unit);
        rig.openSerial(1, peerOf(unit));
        const auto before = rig.clock.nowMs();
        EXPECT_EQ(rig.run("_TC \"^M\"\n"), c.result);
        EXPECT_EQ(rig.port.written, c.sent);
        EXPECT_NEAR(double(rig.clock.nowMs() - before), double(c.elapsedMs), 20.0);
        EXPECT_EQ(rig.op.messages, c.message.empty() ? std::vector<std::string>{} : std::vector{c.message});
        // The awaited prompt tells the outcome: '>' after entering loader mode, '#' after giving
        // up.
        EXPECT_EQ(rig.state.prompts.awaited, c.result ? '>' : '#');
    }
}

TEST(TestLoaderMode, WithoutAnyLinkItFailsThroughItsProbes) {
    EngineRig rig;
    // With no link, _TC fails with the same message as when facing a silent unit, and the run
    // returns 0.
    EXPECT_EQ(rig.run("_TC \"\"\n"), 0);
    EXPECT_EQ(rig.op.messages,
              std::vector<std::string>{"Error! Unable to get response from unit(_TC)! Exiting script"});
}

TEST(Reconnect, StSendsThenTakesTheLinkDownAndUp) {
    Quiet rig;
    // Link kind and port number tell _ST which serial port to reopen after sending.
    rig.state.linkKind = LinkKind::Serial;
    rig.state.lastComPort = 1;
    int closes = 0, opens = 0;
    // Hooks count how often the link is taken down and brought back up.
    rig.engine.reconnect.closeSerial = [&] {
        ++closes;
        rig.port.close();
    };
    rig.engine.reconnect.openSerial = [&](int n) {
        ++opens;
        rig.port.setComNumber(n);
        rig.port.open(nullptr);
    };
    EXPECT_EQ(rig.run("_ST \"reboot\"\n_SC \"after\"\n"), 1);
    EXPECT_EQ(rig.port.written, "reboot\rafter\r");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(opens, 1);
    // Sleeps of 100, 4500 and 100 ms, in that order, around the close and the reopen.
    EXPECT_EQ(rig.clock.sleepTrace(), "100 4500 100");

    rig.port.existing.erase(1); // the port is gone after the reboot
    // The port cannot be reopened, so the run returns 0 with the connect message and the following
    // _SC is not sent.
    EXPECT_EQ(rig.run("_ST \"reboot\"\n_SC \"never\"\n"), 0);
    EXPECT_EQ(rig.op.messages, std::vector<std::string>{"Error! Unable to connect to unit! Exiting script"});
}

} // namespace
