// Collecting replies up to the prompt, the prompt exchanges, the command timer and the
// keep-alive.

#include "support/rig.h"

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// A unit that answers every line end with a fixed text, in one block.
Peer answering(std::string reply) {
    // The peer sees each chunk written to the link; a chunk holding a CR gets the whole reply in
    // one block, any other chunk gets nothing back.
    return [reply](std::string_view bytes) {
        return bytes.find('\r') != std::string_view::npos ? reply : std::string();
    };
}

// One reply scan: minReplyLength goes to the query as its minimum length, ended is checked against
// the reply not timing out, and text is compared only when ended.
struct ScanCase {
    const char* name;
    std::string block;
    int minReplyLength;
    bool ethernet;
    char awaited;
    bool ended;
    std::string text; // the reply's text when ended
};

TEST(ReplyCollection, PromptScansOnBothLinks) {
    // Traced from the table: '#' at index 2 of "ab#cdefghijk>" lies below the minimum 10, so the
    // scan goes on to '>' at index 12; in "0123456789#" the '#' sits at index 10, equal to the
    // minimum, and ends the reply. Where a byte follows the prompt, the expected text drops only
    // that last byte.
    const std::vector<ScanCase> cases = {
        {"prompt last in block", "\r\n2.06\r\n>", 3, false, '>', true, "\r\n2.06\r\n"},
        {"one byte after the prompt", "2.06> ", 3, false, '>', true, "2.06>"},
        {"serial: either prompt ends it", "abcde#xyz", 3, false, '>', true, "abcde#xy"},
        {"ethernet: only the awaited one", "abcde#xyz", 3, true, '>', false, ""},
        {"ethernet: awaited prompt", "abcde>", 3, true, '>', true, "abcde"},
        {"prompt below the minimum stays", "ab#cdefghijk>", 10, false, '>', true, "ab#cdefghijk"},
        {"prompt at the minimum ends it", "0123456789#", 10, false, '>', true, "0123456789"},
    };
    for (const ScanCase& c : cases) {
        // A fresh rig for every case, so no buffered bytes or awaited prompt carry over from the
        // case before.
        Rig rig;
        rig.state.prompts.awaited = c.awaited;
        if (c.ethernet)
            rig.connectEthernet(3000, answering(c.block));
        else
            rig.openSerial(1, answering(c.block));
        // The third argument is a pass limit: 2000 one-millisecond passes, as the pass-count test
        // below checks.
        const Reply reply = rig.link.query("VER", c.minReplyLength, 2000);
        // A reply has ended exactly when the query did not time out.
        EXPECT_EQ(!reply.timedOut, c.ended) << c.name;
        if (c.ended) {
            EXPECT_EQ(reply.text, c.text) << c.name;
        }
        // What a reply collects is not also shown, and nothing goes wrong.
        EXPECT_EQ(rig.view.terminal, "") << c.name;
        EXPECT_TRUE(rig.op.messages.empty()) << c.name;
        // The exchange flag is cleared whether the reply ended at a prompt or ran out of passes.
        EXPECT_FALSE(rig.link.exchangeInProgress()) << c.name;
    }
}

TEST(ReplyCollection, SerialQuerySendsTextThenLineEndAndDropsTheEcho) {
    Rig rig;
    // The peer echoes every chunk it gets and adds the reply only to a chunk holding a CR.
    rig.openSerial(1, [](std::string_view b) {
        std::string out(b); // echo
        if (b.find('\r') != std::string_view::npos)
            out += "\r\n2.06\r\n>";
        return out;
    });
    const Reply reply = rig.link.query("VER ", 3, 2000);
    // A serial query sends the text as given, trailing space included, followed by a single CR.
    EXPECT_EQ(rig.port.written, "VER \r");
    EXPECT_FALSE(reply.timedOut);
    // The echoed "VER " is gone, yet the echoed CR stays at the front of the text.
    EXPECT_EQ(reply.text, "\r\r\n2.06\r\n");
    // Exactly one long sleep, of 200, is taken during the query.
    EXPECT_EQ(rig.clock.longSleeps, std::vector<int>{200});
    // The command timer is off again once the reply has ended.
    EXPECT_FALSE(rig.link.commandTimer().enabled());
}

TEST(ReplyCollection, EthernetQueryEndsWithCrLf) {
    Rig rig;
    rig.connectEthernet(3000, answering("\r\nok\r\n>"));
    rig.state.prompts.awaited = '>';
    const Reply reply = rig.link.query("STAT", 0, 2000);
    // Over Ethernet the line end is CR LF, not the serial CR.
    EXPECT_EQ(rig.socket.written, "STAT\r\n");
    EXPECT_EQ(reply.text, "\r\nok\r\n");
}

TEST(ReplyCollection, LongRepliesRestartAtTheStartAndNeverOverrun) {
    // Sizes sit around the 1000-byte restart and beyond the 8192-byte port buffer.
    for (int size : {999, 1000, 1500, 5000, 100000}) {
        Rig rig;
        std::string reply(size, 'x');
        // A letter every 97 bytes makes each piece of the reply distinct, so the find below proves
        // where the surviving text came from.
        for (int i = 0; i < size; i += 97)
            reply[i] = char('a' + i % 26);
        rig.openSerial(1, answering(reply + ">"));
        const Reply got = rig.link.query("DUMP", 10, 2000);
        EXPECT_LE(got.text.size(), 1000u) << size;
        // Whatever survives is a piece of the reply; the prompt ends it only where it
        // lands at or beyond the minimum length after a restart.
        EXPECT_NE((reply + ">").find(got.text), std::string::npos) << size;
        // The port keeps the last 8192 bytes; the reply restarts every 1000.
        const int kept = std::min(size + 1, SerialPort::kInBufferSize);
        // Worked: size 1500 keeps 1501 bytes, (1501-1)%1000 = 500, so the prompt lands past the
        // minimum 10 and ends the reply; size 1000 gives 0 and size 5000 gives 5000%1000 = 0, both
        // below 10, so they time out; size 100000 keeps 8192, giving 191, so it ends.
        EXPECT_EQ(got.timedOut, (kept - 1) % 1000 < 10) << size;
    }
}

TEST(ReplyCollection, ACutOffReplyDoesNotRunIntoAnEarlierLongerOne) {
    Rig rig;
    // The peer captures next by reference, so changing it between queries changes what the unit
    // answers.
    std::string next = std::string(600, 'L') + ">";
    rig.openSerial(
        1, [&](std::string_view b) { return b.find('\r') != std::string_view::npos ? next : std::string(); });
    const Reply first = rig.link.query("A", 10, 2000);
    EXPECT_FALSE(first.timedOut);
    ASSERT_EQ(first.text, std::string(600, 'L'));

    next = "short"; // no prompt: the wait runs out
    // "short" has no prompt, so this query runs through all 2000 passes.
    const Reply second = rig.link.query("A", 10, 2000);
    EXPECT_TRUE(second.timedOut);
    // The text must be "short" alone, with nothing of the earlier 600 L bytes behind it.
    EXPECT_EQ(second.text, "short");
}

TEST(ReplyCollection, BinaryRepliesAreTakenSafely) {
    std::string reply;
    // Every byte value from 0 to 255 repeats, so CR, NUL and both prompt characters all turn up
    // inside the reply.
    for (int i = 0; i < 4096; ++i)
        reply += char(i & 0xFF);
    Rig rig;
    rig.openSerial(1, answering(reply));
    // Only the length is bounded here; where the reply ends does not matter.
    EXPECT_LE(rig.link.query("BIN", 10, 500).text.size(), 1000u);

    Rig eth;
    eth.connectEthernet(3000, answering(reply + ">"));
    eth.state.prompts.awaited = '>';
    EXPECT_LE(eth.link.query("BIN", 0, 500).text.size(), 1000u);
}

TEST(QueryUnit, WithoutALinkSendsNothingAndTimesOutAtOnce) {
    Rig rig;
    // No serial port and no socket are open.
    const Reply reply = rig.link.query("VER", 3, 2000);
    EXPECT_TRUE(reply.timedOut);
    EXPECT_EQ(reply.text, "");
    EXPECT_FALSE(rig.link.exchangeInProgress());
    // The query gives up before its first pass, so no sleep at all is taken.
    EXPECT_EQ(rig.clock.sleepCalls, 0);
    EXPECT_TRUE(rig.port.written.empty());
    EXPECT_TRUE(rig.socket.written.empty());
}

TEST(QueryUnit, PassLimitsAreCountedExactly) {
    for (int limit : {1, 280, 2000, 6000}) {
        Rig rig;
        // A null peer never answers, so every pass of the limit is used.
        rig.openSerial(1, nullptr);
        EXPECT_TRUE(rig.link.query("X", 0, limit).timedOut);
        EXPECT_FALSE(rig.link.exchangeInProgress());
        // The pass limit equals the count of one-millisecond sleeps: 280 passes, 280 sleeps.
        EXPECT_EQ(rig.clock.oneMsSleeps, limit);
    }
}

TEST(QueryUnit, EthernetLinkLostDuringTheWaitEndsIt) {
    Rig rig;
    rig.connectEthernet(3000, nullptr);
    int pumps = 0;
    // The peer closes the socket on the 30th pump, well inside the 6000-pass limit.
    rig.clock.onPump.push_back([&] {
        if (++pumps == 30)
            rig.socket.peerCloses();
    });
    EXPECT_TRUE(rig.link.query("X", 0, 6000).timedOut);
    EXPECT_FALSE(rig.link.exchangeInProgress());
    // Fewer than 100 sleeps shows the wait ended soon after the close and did not run its 6000
    // passes.
    EXPECT_LT(rig.clock.oneMsSleeps, 100);
}

TEST(CommandTimer, SerialTimeoutCancelsTheScriptAndLeavesTheCollectionOn) {
    Rig rig;
    rig.openSerial(1, nullptr);
    // A limit of 0 gives the pass loop no end of its own; only the command timer firing ends the
    // wait.
    const Reply reply = rig.link.query("X", 0, 0); // only the timer can end it
    EXPECT_EQ(rig.op.messages, std::vector<std::string>{"Timeout error! Connection failure! Please check "
                                                        "RS232/Ethernet connection. Exiting script."});
    EXPECT_TRUE(rig.stop.requested());
    EXPECT_TRUE(reply.timedOut);
    // Unlike a reply that ends or runs out of passes, a command timeout leaves the exchange in
    // progress.
    EXPECT_TRUE(rig.link.exchangeInProgress());
    EXPECT_FALSE(rig.link.commandTimer().enabled());
    // Fires at the first pump after 15 s; the stop it sets skips the pass's last sleep.
    EXPECT_EQ(rig.clock.nowMs(), 15000);
}

TEST(CommandTimer, EthernetTimeoutRetriesOnceThroughTheSeam) {
    Rig rig;
    rig.connectEthernet(3000, nullptr);
    int retries = 0;
    // The seam replaces the real reconnect; its return value of 1 is what the link takes as the
    // retry's result.
    rig.link.retryEthernet = [&] {
        ++retries;
        return 1;
    };
    rig.link.onCommandTimeout();
    EXPECT_EQ(retries, 1);
    // The flag records that the one Ethernet retry is spent.
    EXPECT_TRUE(rig.state.ethernetRetried);
    EXPECT_FALSE(rig.stop.requested());
    rig.link.onCommandTimeout(); // the retry is spent: this one stops the script
    EXPECT_EQ(retries, 1);
    EXPECT_TRUE(rig.stop.requested());
}

TEST(GetPrompt, SerialWaitsTheTickLimitOrTheProbeTicks) {
    struct Case {
        bool probe;
        int ticks;
        std::int64_t waitedMs;
    };
    // A tick is 55 ms: the probe waits 8 ticks, 440 ms, whatever the tick count; without the
    // probe, 135 ticks wait 7425 ms and 400 ticks wait 22000 ms.
    for (Case c : {Case{true, 400, 8 * 55}, Case{false, 135, 135 * 55}, Case{false, 400, 400 * 55}}) {
        Rig rig;
        rig.openSerial(1, nullptr);
        const PromptLimit limit = c.probe ? kProbeLimit : promptLimit(SerialTicks{c.ticks});
        EXPECT_EQ(rig.link.sendAndAwaitPrompt("\r", '>', limit), PromptResult::Missing);
        EXPECT_EQ(rig.clock.nowMs(), c.waitedMs);
        // On serial the prompt check writes only the CR it is given.
        EXPECT_EQ(rig.port.written, "\r");
    }
}

TEST(GetPrompt, SerialSeesOnlyTheAwaitedPrompt) {
    Rig rig;
    // The unit answers any CR with the '#' prompt only.
    rig.openSerial(1, answering("\r\n#"));
    EXPECT_EQ(rig.link.sendAndAwaitPrompt("\r", '>', kProbeLimit), PromptResult::Missing);
    EXPECT_EQ(rig.link.sendAndAwaitPrompt("\r", '#', kProbeLimit), PromptResult::Shown);
    // Both checks together stay within one probe's 440 ms, so the shown prompt ends its wait
    // early.
    EXPECT_LT(rig.clock.nowMs(), 8 * 55 + 10);
}

TEST(GetPrompt, EthernetProbeIsCrThenCrLfWithPassLimits) {
    for (bool probe : {false, true}) {
        Rig rig;
        rig.connectEthernet(3000, nullptr);
        // Keep-alive is turned off so that only the probe's own bytes appear in written.
        rig.state.keepAliveAllowed = false;
        const PromptLimit limit = probe ? kProbeLimit : promptLimit(rig.state.promptWait);
        const long before = rig.clock.oneMsSleeps;
        EXPECT_EQ(rig.link.sendAndAwaitPrompt("\r", '>', limit), PromptResult::Missing);
        // Over Ethernet the check sends the CR and then a CR LF.
        EXPECT_EQ(rig.socket.written, "\r\r\n");
        // The probe limit counts 280 passes; the normal prompt wait counts 6000.
        EXPECT_EQ(rig.clock.oneMsSleeps - before, probe ? 280 : 6000);
    }
    // The prompt wait takes the prompt as the whole reply, whatever length the query
    // before it asked for.
    Rig rig;
    rig.connectEthernet(3000, answering(">"));
    rig.state.prompts.awaited = '>';
    // A lone '>' is shorter than the minimum 10, so this query runs out after its 50 passes.
    EXPECT_TRUE(rig.link.query("VER", 10, 50).timedOut);
    // The prompt check accepts the same lone '>' as a full answer.
    EXPECT_EQ(rig.link.sendAndAwaitPrompt("\r", '>', promptLimit(SerialTicks{400})), PromptResult::Shown);
}

TEST(GetPrompt, NoLinkTriesTheEthernetConnectionAndFails) {
    Rig rig;
    int connects = 0;
    // The seam counts the attempts to connect instead of opening a socket.
    rig.link.connectEthernet = [&] { ++connects; };
    EXPECT_EQ(rig.link.sendAndAwaitPrompt("\r", '>', promptLimit(rig.state.promptWait)),
              PromptResult::Missing);
    // Without a link the prompt check tries to connect exactly once and then reports the prompt
    // missing.
    EXPECT_EQ(connects, 1);
}

TEST(EthernetDisplay, ShowsUnpromptedBytesAndErasesEchoedBackspaces) {
    Rig rig;
    rig.connectEthernet(3000, nullptr);
    // Bytes sent with no exchange running reach the terminal only once messages are processed.
    rig.socket.unitSends("\b");
    rig.clock.processMessages();
    // A lone backspace is shown as backspace, space, backspace, which erases one character.
    EXPECT_EQ(rig.view.terminal, "\b \b");
    rig.view.terminal.clear();
    rig.socket.unitSends("ab\bc");
    rig.clock.processMessages();
    // The bytes of "ab\bc" pass through unchanged, and the erasing " \b" follows the whole block.
    EXPECT_EQ(rig.view.terminal, "ab\bc \b");
    rig.view.terminal.clear();
    const std::string big(5000, 'k');
    rig.socket.unitSends(big);
    rig.clock.processMessages();
    // Unprompted bytes are not capped at the 1000 bytes a reply keeps: all 5000 reach the
    // terminal.
    EXPECT_EQ(rig.view.terminal, big);
}

TEST(KeepAlive, SendsCrLfOnlyOnAnIdleEthernetLink) {
    struct Case {
        bool connected;
        bool probing;
        bool allowed;
        bool sends;
    };
    // Rows in order: idle and allowed sends; probing holds it back; keep-alive not allowed holds
    // it back; no connection sends nothing.
    for (Case c : {Case{true, false, true, true}, Case{true, true, true, false},
                   Case{true, false, false, false}, Case{false, false, true, false}}) {
        Rig rig;
        if (c.connected)
            rig.connectEthernet(3000, nullptr);
        rig.link.setProbing(c.probing);
        rig.state.keepAliveAllowed = c.allowed;
        // 6010 ms of virtual time is just past the 6000 ms point checked here, and the pump that
        // follows lets the keep-alive run.
        rig.clock.advance(std::chrono::milliseconds(6010));
        rig.clock.processMessages();
        EXPECT_EQ(rig.socket.written, c.sends ? "\r\n" : "");
    }
}

} // namespace
