// The Ethernet dialog's Connect operation on virtual time: the prompt check once the link
// is up, the attempts that end without a link, the port and address boxes, a second
// Connect, the dialog's show text and its refusal to close during an attempt.

#include "ethernet_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zarvex;
using namespace zarvex::test;

namespace {

constexpr const char* kProbe = "\r\r\n"; // a CR, and after a pause the Ethernet line end

// probes is how many kProbe sequences the rig must have written by the end of Connect.
struct PromptCase {
    const char* name;
    char onlyPrompt; // 0: a silent unit
    char awaitedBefore;
    char awaitedAfter;
    int probes;
};

// Each row sets what the unit answers and which prompt is awaited before Connect. A '>'-only unit
// with '#' awaited costs two probes and switches to '>'. With '>' already awaited, one probe is
// enough. A silent unit takes two probes and flips the awaited prompt: '#' becomes '>' and '>'
// becomes '#'.
TEST(EthernetConnect, PromptCheckSettlesTheAwaitedPrompt) {
    const PromptCase cases[] = {
        {"loader-prompt unit, normal prompt awaited", '>', '#', '>', 2},
        {"loader-prompt unit, loader prompt awaited", '>', '>', '>', 1},
        {"silent unit, normal prompt awaited", 0, '#', '>', 2},
        {"silent unit, loader prompt awaited", 0, '>', '#', 2},
    };
    for (const PromptCase& c : cases) {
        EthernetRig r;
        unit::UnitConfig config;
        config.onlyPrompt = c.onlyPrompt;
        // onlyPrompt 0 also selects the silent unit, so the rows need no separate flag.
        config.silent = c.onlyPrompt == 0;
        r.serve(config);
        r.state.prompts.awaited = c.awaitedBefore;
        r.connect();

        LinkState& s = r.state;
        EXPECT_TRUE(r.socket.active()) << c.name;
        EXPECT_EQ(s.prompts.awaited, c.awaitedAfter) << c.name;
        // repeat joins c.probes copies of kProbe, so this checks the exact bytes sent; for
        // example, 2 gives "\r\r\n\r\r\n".
        EXPECT_EQ(r.socket.written, repeat(kProbe, c.probes)) << c.name;
        EXPECT_EQ(s.linkKind, LinkKind::Ethernet) << c.name;
        const auto& st = r.view.statuses;
        // Only the first two statuses and the last are checked. Any lines between them are
        // allowed.
        ASSERT_GE(st.size(), 3u) << c.name;
        EXPECT_EQ(st[0], "Attempting Ethernet connection. Please wait....") << c.name;
        EXPECT_EQ(st[1], "Connection established. Verifying prompt....") << c.name;
        EXPECT_EQ(st.back(), "Connect via Ethernet successful") << c.name;
        EXPECT_TRUE(r.messages().empty()) << c.name;
        // The link shows as up, the dialog is done.
        EXPECT_FALSE(r.dialog.visible) << c.name;
        EXPECT_FALSE(r.dialog.controlsEnabled) << c.name;
        EXPECT_TRUE(r.view.ethernetChecked) << c.name;
        EXPECT_FALSE(r.view.connectEntry) << c.name;
        EXPECT_FALSE(r.view.configEnabled) << c.name;
        EXPECT_TRUE(r.view.buttons) << c.name;
        EXPECT_FALSE(r.view.busy) << c.name;
        EXPECT_FALSE(r.eth.connectPending()) << c.name;
    }
}

// Every way an attempt can end without a link leaves the dialog usable again.
void expectIdleAfterFailedAttempt(EthernetRig& r, const std::string& name) {
    EXPECT_FALSE(r.socket.active()) << name;
    EXPECT_FALSE(r.socket.connectPending) << name;
    EXPECT_FALSE(r.eth.connectPending()) << name;
    EXPECT_FALSE(r.eth.connectInProgress()) << name;
    EXPECT_TRUE(r.dialog.controlsEnabled) << name;
    EXPECT_FALSE(r.view.busy) << name;
    EXPECT_FALSE(r.view.ethernetChecked) << name;
    EXPECT_FALSE(r.eth.connectionTimer().enabled()) << name;
    EXPECT_EQ(r.view.terminalClears, 1) << name;
    EXPECT_EQ(r.stop.requested(), 0) << name;
}

TEST(EthernetConnect, ARefusedPortTakesTheSocketErrorPath) {
    EthernetRig r; // no server: the port refuses
    // Seeds the terminal with text so the single clear can be seen: it must end empty.
    r.view.terminal = "old output";
    r.connect();
    EXPECT_EQ(r.messages(),
              std::vector<std::string>{
                  "Error! Cannot connect to server/lost connection. Verify IP Address and Port #"});
    EXPECT_EQ(r.socket.opens, 1) << "a refused attempt is not retried";
    EXPECT_FALSE(r.state.ethernetRetried);
    EXPECT_EQ(r.view.terminal, "");
    expectIdleAfterFailedAttempt(r, "refused");
}

TEST(EthernetConnect, AnUnansweredAttemptEndsAfterFiveSeconds) {
    EthernetRig r;
    // The blackholed port never answers, so only the connection timer ends the attempt.
    // ethernetRetried starts true so the test can check that the failure resets it.
    r.socket.blackholePorts.insert(EthernetRig::kPort);
    r.state.ethernetRetried = true;
    std::vector<bool> closable;
    // Records at every pump whether the dialog could close. Every entry must be false.
    r.clock.onPump.push_back([&] { closable.push_back(!r.eth.connectPending()); });
    const auto start = r.clock.nowMs();
    r.connect();
    const auto waited = r.clock.nowMs() - start;
    EXPECT_GE(waited, EthernetLink::kConnectionTimerMs.count());
    // The virtual wait must cover the full connection timer and overrun it by at most 2 ms.
    EXPECT_LE(waited, EthernetLink::kConnectionTimerMs.count() + 2);
    EXPECT_EQ(r.messages(), std::vector<std::string>{"Error! Cannot connect to server. Check IP Address"});
    EXPECT_FALSE(r.state.ethernetRetried);
    EXPECT_TRUE(std::none_of(closable.begin(), closable.end(), [](bool b) { return b; }))
        << "the dialog must refuse to close while the attempt runs";
    expectIdleAfterFailedAttempt(r, "unanswered");
}

struct PortCase {
    const char* text;
    bool opens;
    const char* message; // nullptr: none
};

TEST(EthernetConnect, PortBoxIsCheckedBeforeAnythingOpens) {
    // 0 and 65535 open. 65536 and 99999 get the range message. An empty text, a sign, a letter, a
    // leading blank or a value past 32 bits gets the invalid message. Each rejected text opens no
    // socket and moves focus to the port box.
    const PortCase cases[] = {
        {"65535", true, nullptr},
        {"0", true, nullptr},
        {"65536", false, "Error! Port # must be less than 65535"},
        {"99999", false, "Error! Port # must be less than 65535"},
        {"30a0", false, "Error! Invalid IP Address / Port #"},
        {"", false, "Error! Invalid IP Address / Port #"},
        {"-1", false, "Error! Invalid IP Address / Port #"},
        {"+-3", false, "Error! Invalid IP Address / Port #"},
        {"4294967296", false, "Error! Invalid IP Address / Port #"},
        {" 3000", false, "Error! Invalid IP Address / Port #"},
    };
    for (const PortCase& c : cases) {
        EthernetRig r;
        // Servers on both accepted ports answer '>', so an accepted port also ends up connected.
        r.socket.servers[65535] = [](std::string_view) { return std::string(">"); };
        r.socket.servers[0] = [](std::string_view) { return std::string(">"); };
        r.dialog.portText = c.text;
        r.eth.connectToUnit();
        EXPECT_EQ(r.socket.opens, c.opens ? 1 : 0) << c.text;
        EXPECT_EQ(r.socket.active(), c.opens) << c.text;
        if (c.message) {
            EXPECT_EQ(r.messages(), std::vector<std::string>{c.message}) << c.text;
            EXPECT_EQ(r.dialog.focus, std::vector<std::string>{"port"}) << c.text;
            expectIdleAfterFailedAttempt(r, c.text);
        } else {
            EXPECT_TRUE(r.messages().empty()) << c.text;
            // stoi only ever sees the accepted texts, which are plain digits.
            EXPECT_EQ(r.socket.port(), std::stoi(c.text)) << c.text;
            EXPECT_EQ(r.socket.address(), "127.0.0.1") << c.text;
        }
    }
}

// The boxes are joined with dots exactly as typed. "00" stays, and the empty box leaves two dots
// together, giving "127.00..1". No box check runs on Connect.
TEST(EthernetConnect, TheAddressIsTheFourBoxesAsTyped) {
    EthernetRig r; // no server: the attempt is refused, the address is all this looks at
    r.dialog.boxes[0] = "127";
    r.dialog.boxes[1] = "00";
    r.dialog.boxes[2] = "";
    r.dialog.boxes[3] = "1";
    r.connect();
    EXPECT_EQ(r.socket.address(), "127.00..1");
}

struct BoxCase {
    const char* text;
    const char* message; // nullptr: the box is accepted
};

TEST(EthernetConnect, LeavingAnAddressBoxChecksIt) {
    // Numbers outside 0..255, including -1, get the range message. Empty or non-numeric text gets
    // the invalid-address message.
    const BoxCase cases[] = {
        {"256", "Error! Number must be between 0 - 255"},
        {"-1", "Error! Number must be between 0 - 255"},
        {"999", "Error! Number must be between 0 - 255"},
        {"", "Error! Invalid IP Address"},
        {"1a", "Error! Invalid IP Address"},
        {"a", "Error! Invalid IP Address"},
        {"0", nullptr},
        {"255", nullptr},
        {"127", nullptr},
    };
    for (const BoxCase& c : cases) {
        // Each text is tried in all four boxes, each on a fresh rig, because focus must name the
        // box that failed, such as "box2".
        for (int box = 0; box < 4; ++box) {
            EthernetRig r;
            r.dialog.boxes[box] = c.text;
            checkAddressBox(r.eth, r.dialog, box);
            if (c.message) {
                EXPECT_EQ(r.messages(), std::vector<std::string>{c.message}) << c.text << " in box " << box;
                EXPECT_EQ(r.dialog.focus, std::vector<std::string>{"box" + std::to_string(box)}) << c.text;
            } else {
                EXPECT_TRUE(r.messages().empty()) << c.text;
                EXPECT_TRUE(r.dialog.focus.empty()) << c.text;
            }
        }
    }
}

// A second Connect on a live link opens nothing and writes nothing. It leaves the terminal, the
// statuses and the busy flag as they were.
TEST(EthernetConnect, ConnectWhileConnectedChangesNothing) {
    EthernetRig r;
    r.serve();
    r.connect();
    ASSERT_TRUE(r.socket.active());
    r.view.terminal = "unit output";
    const int clears = r.view.terminalClears;
    const auto statuses = r.view.statuses;
    const std::string written = r.socket.written;

    r.eth.connectToUnit();
    EXPECT_EQ(r.socket.opens, 1);
    EXPECT_EQ(r.view.terminalClears, clears);
    EXPECT_EQ(r.view.terminal, "unit output");
    EXPECT_EQ(r.view.statuses, statuses);
    EXPECT_EQ(r.socket.written, written);
    EXPECT_TRUE(r.messages().empty());
    EXPECT_FALSE(r.view.busy);
    EXPECT_FALSE(r.eth.connectInProgress());
}

TEST(EthernetConnect, AConnectDuringAnAttemptReturnsAtOnce) {
    EthernetRig r;
    r.serve();
    // The delay keeps the attempt open across several pumps. The hook calls connectToUnit once
    // during it, and the socket must still be opened only once.
    r.socket.connectDelayMs = 50;
    bool tried = false;
    r.clock.onPump.push_back([&] {
        if (r.eth.connectInProgress() && !tried) {
            tried = true;
            r.eth.connectToUnit(); // a click, or an exchange that finds the link down
        }
    });
    r.connect();
    EXPECT_TRUE(r.socket.active());
    EXPECT_EQ(r.socket.opens, 1);
    EXPECT_TRUE(tried);
}

// With an address, the status line names it and focus goes to box 0. When localAddress yields
// nothing, the invalid message shows and focus goes to the port box, then box 0.
TEST(EthernetConnect, ShowingTheDialogNamesTheComputersAddress) {
    EthernetRig r;
    showOwnAddress(r.eth, r.dialog);
    EXPECT_EQ(r.dialog.dialogStatus, "Note: Computer's IP Addr = 127.0.0.1");
    EXPECT_TRUE(r.messages().empty());
    EXPECT_EQ(r.dialog.focus, std::vector<std::string>{"box0"});

    EthernetRig none;
    none.eth.localAddress = [] { return std::optional<std::string>(); };
    showOwnAddress(none.eth, none.dialog);
    EXPECT_EQ(none.messages(), std::vector<std::string>{"Error! Invalid IP Address / Port #"});
    EXPECT_EQ(none.dialog.focus, (std::vector<std::string>{"port", "box0"}));
}

// Skips when the machine has no IPv4 address. Otherwise each dot-separated part must read as
// 0..255, and there must be exactly four parts.
TEST(EthernetConnect, TheComputersOwnAddressIsAnIPv4Text) {
    const auto own = firstLocalIPv4();
    if (!own)
        GTEST_SKIP() << "this computer has no IPv4 address";
    int parts = 0;
    for (std::size_t start = 0; start <= own->size(); ++parts) {
        const auto dot = std::min(own->find('.', start), own->size());
        const auto n = readBoxNumber(own->substr(start, dot - start));
        ASSERT_TRUE(n && *n >= 0 && *n <= 255) << *own;
        start = dot + 1;
    }
    EXPECT_EQ(parts, 4) << *own;
}

} // namespace
