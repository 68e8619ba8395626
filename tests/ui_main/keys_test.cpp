// Keys typed into the terminal: what reaches the unit on each link, the local echo over
// Ethernet, the keep-alive that the first keystroke silences, and the keys that stay
// with the window.

#include "window_rig.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Which link the rig opens before any key is typed: none, serial port 1, or an Ethernet
// connection.
enum class LinkUp { None, Serial, Ethernet };

struct KeyRig : WindowRig {
    // Waits until the window is active before it opens a link and gives the terminal the focus
    // last. The focus checks in NavigationStaysWithTheWindow rely on this.
    explicit KeyRig(LinkUp up) {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        if (up == LinkUp::Serial)
            openSerial(1, nullptr);
        if (up == LinkUp::Ethernet)
            connectEthernet(3000, nullptr);
        window.terminalFocus();
    }
    void type(Qt::Key key) { QTest::keyClick(&terminal(), key); }
    // Everything written on either link, serial bytes first, so one string covers all cases.
    std::string sent() const { return port.written + socket.written; }
};

TEST(Keys, BackspaceAndEnterOnEachLink) {
    struct Case {
        const char* name;
        LinkUp up;
        std::string serial;   // bytes at the unit on the serial line
        std::string ethernet; // bytes at the unit over TCP
        std::string echo;     // what the terminal shows before the unit says anything
    };
    // The same three keys go over each link. Over serial they give 'a', then 8 32 8, then CR. Over
    // Ethernet Backspace goes as a single 8. The terminal's text there stays "a", because the unit
    // has not answered yet.
    const std::vector<Case> cases = {
        {"serial: the terminal sends keys, Backspace as 8 32 8", LinkUp::Serial, "a\b \b\r", "", ""},
        {"ethernet: sent one by one and echoed, CR as CR LF", LinkUp::Ethernet, "", "a\b\r", "a"},
        {"no link: nothing goes anywhere", LinkUp::None, "", "", ""},
    };
    for (const Case& c : cases) {
        KeyRig rig(c.up);
        rig.type(Qt::Key_A);
        rig.type(Qt::Key_Backspace);
        rig.type(Qt::Key_Return);
        EXPECT_EQ(rig.port.written, c.serial) << c.name;
        EXPECT_EQ(rig.socket.written, c.ethernet) << c.name;
        EXPECT_EQ(rig.terminalText(), c.echo) << c.name;
        if (c.up == LinkUp::Ethernet) {
            EXPECT_EQ(rig.terminal().screen().cursorRow(), 1) << "CR echoed as CR LF";
            EXPECT_EQ(rig.terminal().screen().cursorColumn(), 0);
        }
    }
}

TEST(Keys, UnitAnswersTypedLinesInTheTerminal) {
    KeyRig rig(LinkUp::Serial);
    unit::UnitModel unitModel = rig.unitModel(); // echoes on the serial line
    // The unit model is attached to port 1 only after the rig has opened the port with no peer;
    // from then on, typed bytes reach it. processMessages then delivers the unit's answer to the
    // terminal.
    rig.port.peers[1] = WindowRig::peerOf(unitModel);
    QTest::keyClicks(&rig.terminal(), "VER");
    rig.type(Qt::Key_Return);
    rig.clock.processMessages();
    ASSERT_FALSE(unitModel.lines().empty());
    EXPECT_EQ(unitModel.lines().back().text, "VER");
    const std::string shown = rig.terminalText();
    // rfind with start position 0 tests for a prefix: the typed command must be the first thing on
    // the screen.
    EXPECT_EQ(shown.rfind("VER", 0), 0u) << shown;
    EXPECT_NE(shown.find("2.06"), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '#') << shown;
}

// `refusals` is how many would-block results the fake socket gives before it accepts. With 0 or 1
// refusals the key still goes out. With 2, both tries are refused and nothing is sent, but the
// terminal echoes "x" all the same. A count back at 0 in every case shows that no third try was
// made.
TEST(Keys, EthernetSendIsRetriedOnceAndEchoedAnyway) {
    struct Case {
        int refusals;
        std::string sent;
    };
    for (const Case& c : {Case{0, "x"}, Case{1, "x"}, Case{2, ""}}) {
        KeyRig rig(LinkUp::Ethernet);
        rig.socket.wouldBlockCalls = c.refusals;
        rig.type(Qt::Key_X);
        EXPECT_EQ(rig.socket.written, c.sent) << c.refusals << " refusals";
        EXPECT_EQ(rig.socket.wouldBlockCalls, 0) << "at most two tries";
        EXPECT_EQ(rig.terminalText(), "x") << c.refusals << " refusals";
    }
}

// On every link, including none, the keep-alive timer and the state's permission start on, and a
// single keystroke turns both off.
TEST(Keys, FirstKeystrokeSilencesTheKeepAliveOnAnyLink) {
    for (LinkUp up : {LinkUp::None, LinkUp::Serial, LinkUp::Ethernet}) {
        KeyRig rig(up);
        ASSERT_TRUE(rig.link.keepAliveTimer().enabled());
        ASSERT_TRUE(rig.state.keepAliveAllowed);
        rig.type(Qt::Key_Z);
        EXPECT_FALSE(rig.link.keepAliveTimer().enabled());
        EXPECT_FALSE(rig.state.keepAliveAllowed);
    }
}

TEST(Keys, KeepAliveGoesSilentOverEthernet) {
    for (bool typed : {false, true}) {
        KeyRig rig(LinkUp::Ethernet);
        if (typed)
            rig.type(Qt::Key_Z);
        // The socket is cleared first so that only what is written during the 13 simulated seconds
        // counts. Left untouched, the link sends two CR LF pairs in that time.
        rig.socket.written.clear();
        for (int ms = 0; ms < 13000; ms += 10) {
            rig.clock.advance(std::chrono::milliseconds(10));
            rig.clock.processMessages();
        }
        EXPECT_EQ(rig.socket.written, typed ? "" : "\r\n\r\n") << (typed ? "after a keystroke" : "untouched");
    }
}

TEST(Keys, NavigationStaysWithTheWindow) {
    KeyRig rig(LinkUp::Serial);
    ASSERT_TRUE(rig.terminal().hasFocus());
    rig.type(Qt::Key_Tab);
    EXPECT_EQ(rig.port.written, "");
    EXPECT_FALSE(rig.terminal().hasFocus()) << "Tab moves the focus on";
}

// The key events are built by hand so that the text they carry can differ from the key. Ctrl-C
// goes as key C with text 0x03 and no modifier, so only the text decides what is sent. 0x20AC is
// above 0xFF, so it cannot go out as one byte.
TEST(Keys, OtherKeysOnTheSerialLine) {
    struct Case {
        Qt::Key key;
        QString text;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {Qt::Key_Escape, "\x1b", "\x1b"},              // no run under way: Esc is a key for the unit
        {Qt::Key_Left, "", ""},                        // no character: nothing to send
        {Qt::Key_unknown, QString(QChar(0x20AC)), ""}, // outside 8-bit text
        {Qt::Key_C, "\x03", "\x03"},                   // Ctrl-C as the character it makes
    };
    for (const Case& c : cases) {
        KeyRig rig(LinkUp::Serial);
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
        QApplication::sendEvent(&rig.terminal(), &press);
        EXPECT_EQ(rig.port.written, c.sent) << int(c.key);
    }
}

} // namespace
