// The real zarvex-unit executable on a pseudo-terminal and on loopback TCP: a whole load, a link
// that comes back, a link the unit drops and one it stops reading. Every wait is bounded, and the
// tool has --timeout.

#include "support/unit_process.h"
#include "unit_model.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using zarvex::test::UnitProcess;
using Clock = std::chrono::steady_clock;
// Each send and readUntil call starts its own 15-second deadline, so a test's total wait grows
// with its number of calls.
constexpr auto kPatience = std::chrono::seconds(15); // a bound against hangs, never a measurement

// Waits up to the deadline for fd to become ready; false on time-out.
bool waitReady(int fd, short events, Clock::time_point deadline) {
    // Polls in slices of at most 1000 ms and recomputes the time left on each pass, so a retry
    // after EINTR or a quiet slice never runs past the deadline; with 2500 ms left the slices are
    // 1000, 1000 and 500 ms.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        // poll also reports a hang-up or error as ready, so callers learn of a dead link from the
        // read or send that follows.
        if (r > 0) {
            return true;
        }
        // An interrupted poll goes round again with the time left; any other failure counts like a
        // time-out.
        if (r < 0 && errno != EINTR) {
            return false;
        }
    }
}

// One end of a link to the tool: a pty slave or a TCP socket.
class Peer {
public:
    // Closing on destruction is what lets a test end a link by leaving a scope, which the unit
    // then logs as a disconnect.
    ~Peer() { hangUp(); }

    // O_NOCTTY keeps the test process from taking the terminal as its controlling tty, and raw
    // mode stops CR and LF translation and echo on this side, so the byte-exact comparisons see
    // what the unit wrote.
    bool openTty(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (fd_ < 0 || tcgetattr(fd_, &t) != 0) {
            return false;
        }
        cfmakeraw(&t);
        return tcsetattr(fd_, TCSANOW, &t) == 0;
    }

    // IPv4 loopback only; on a failed connect the descriptor stays open until hangUp or
    // destruction.
    bool connectTcp(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }

    bool connectTcp6(int port) {
        fd_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        a.sin6_addr = in6addr_loopback;
        return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }

    // Loops because one send may take only part of the bytes, and stops with false on time-out or
    // an error.
    bool send(std::string_view bytes) {
        const auto deadline = Clock::now() + kPatience;
        while (!bytes.empty()) {
            if (!waitReady(fd_, POLLOUT, deadline)) {
                return false;
            }
            // MSG_NOSIGNAL turns a write to a closed socket into an error instead of SIGPIPE; on a
            // pty, send fails with ENOTSOCK and the bytes go through write instead.
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            const ssize_t w = n < 0 && errno == ENOTSOCK ? ::write(fd_, bytes.data(), bytes.size()) : n;
            if (w <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(w));
        }
        return true;
    }

    // Reads until the bytes end with `suffix`, the link ends, or the patience runs out.
    std::string readUntil(std::string_view suffix) {
        std::string got;
        const auto deadline = Clock::now() + kPatience;
        // The suffix is checked against all bytes gathered so far, so a suffix split across two
        // reads still matches. On time-out the partial bytes are returned, which shows up in the
        // test's failure message.
        while (!std::string_view(got).ends_with(suffix) && waitReady(fd_, POLLIN, deadline)) {
            char buf[4096];
            const ssize_t n = read(fd_, buf, sizeof buf);
            // End of stream and a read error are both taken as the link having ended.
            if (n <= 0) {
                ended_ = true;
                break;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Only a read that returned nothing sets this; a time-out leaves it false.
    bool ended() const { return ended_; }

    // Resetting fd_ makes a second call, and the destructor after an explicit hang-up, do nothing.
    void hangUp() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
    bool ended_ = false;
};

// Keeps the log's order; an event without an "event" field gives an empty name.
std::vector<std::string> eventNames(const std::vector<QJsonObject>& events) {
    std::vector<std::string> names;
    for (const auto& e : events) {
        names.push_back(e.value("event").toString().toStdString());
    }
    return names;
}

class UnitToolTest : public testing::Test {
protected:
    // With no executable configured the whole test is skipped. Otherwise mkdtemp makes a fresh
    // private directory for the pty symlink and the log, so tests never share paths.
    void SetUp() override {
        if (UnitProcess::program().isEmpty()) {
            GTEST_SKIP() << "set ZARVEX_UNIT to the zarvex-unit executable";
        }
        char dirTemplate[] = "/tmp/zarvex-unit-test-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir_ = dirTemplate;
    }
    // dir_ stays empty for a skipped test, so nothing is removed.
    void TearDown() override {
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }

    std::string dir_;
};

// How to reach the tool on each kind of link, and what its echo looks like there.
struct LinkCase {
    const char* name;
    // Only the options that pick the link kind; args() adds the link path, log and timeout.
    QStringList args;
    bool tcp;
    const char* lineEnd; // the loader ends a command with CR on the serial line, CR LF over TCP
    // When set, the unit sends back the command's bytes before its answer, so every expected reply
    // starts with the command text.
    bool echo;
};

class UnitToolLinkTest : public UnitToolTest, public testing::WithParamInterface<LinkCase> {
protected:
    // Opens a link: the symlink of a pty, or the TCP port of the first line.
    bool reach(Peer& peer, const UnitProcess& unit) {
        return GetParam().tcp ? peer.connectTcp(unit.port()) : peer.openTty(dir_ + "/tty");
    }
    // The pty path passed with --link is the same dir_/tty that reach opens. --timeout 60 bounds
    // the tool's own life in case a test never stops it.
    QStringList args() const {
        QStringList a = GetParam().args;
        if (!GetParam().tcp) {
            a << "--link" << QString::fromStdString(dir_ + "/tty");
        }
        a << "--log" << QString::fromStdString(dir_ + "/log") << "--timeout"
          << "60";
        return a;
    }
};

TEST_P(UnitToolLinkTest, LoadsAnImageOverALinkThatCameBack) {
    const LinkCase& c = GetParam();
    UnitProcess unit(args() << "--exit-after-image");
    // The first line's prefix proves the unit came up on the link kind this case asked for.
    ASSERT_EQ(unit.firstLine().substr(0, 4), c.tcp ? "TCP " : "PTY ") << unit.firstLine();

    {
        Peer peer;
        ASSERT_TRUE(reach(peer, unit));
        ASSERT_TRUE(peer.send(std::string("VER") + c.lineEnd));
        EXPECT_EQ(peer.readUntil("#"), (c.echo ? "VER" : "") + std::string("\r\n2.06\r\n#"));
    } // the link goes away, the unit waits for the next one
    // Waiting for the logged disconnect before reconnecting keeps the log's event order fixed.
    ASSERT_TRUE(unit.waitForEvents("disconnect", 1));

    // Because 131 is odd, i*131+7 runs through all 256 byte values in each block of 256. The 4500
    // bytes therefore include NUL and CR, so the image must be taken by count and not by line
    // ends.
    std::string data(4500, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 131 + 7);
    }
    // A 16-bit sum that wraps modulo 65536; for example, bytes 0xFF and 0x02 give 0x0101.
    std::uint16_t sum = 0;
    for (char b : data) {
        sum = static_cast<std::uint16_t>(sum + static_cast<unsigned char>(b));
    }
    char header[64];
    // %x prints the sum in lowercase hex without padding; 4500 is the count of raw bytes that
    // follow the header's CR.
    std::snprintf(header, sizeof header, "LF 8000 %zu %x 1.0", data.size(), sum);

    Peer peer;
    ASSERT_TRUE(reach(peer, unit));
    ASSERT_TRUE(peer.send(std::string("LOADR") + c.lineEnd));
    EXPECT_EQ(peer.readUntil(">"), (c.echo ? "LOADR" : "") + std::string("\r\n>"));
    // The header ends with a bare CR on both links, and the image follows in the same send.
    ASSERT_TRUE(peer.send(std::string(header) + "\r" + data));
    // Only the header is echoed, never the image bytes.
    EXPECT_EQ(peer.readUntil("\r\nOK\r\n>"), (c.echo ? std::string(header) : "") + "\r\nOK\r\n>");

    ASSERT_TRUE(peer.send(std::string(c.lineEnd)));
    EXPECT_EQ(peer.readUntil(">"), "\r\n>") << "the unit still answers after the image";
    peer.hangUp(); // --exit-after-image: the unit ends with this link

    EXPECT_EQ(unit.waitForExit(), 0);
    const auto events = unit.events();
    EXPECT_EQ(eventNames(events),
              (std::vector<std::string>{"listen", "connect", "line", "disconnect", "connect", "line", "mode",
                                        "line", "header", "image", "line", "disconnect", "exit"}));
    // Checks the count before indexing 2, 8, 9 and 12, so a short log fails here instead of
    // reading past the end.
    ASSERT_EQ(events.size(), 13u);
    EXPECT_EQ(events[2].value("text").toString(), "VER");
    EXPECT_EQ(events[8].value("size").toInteger(), 4500);
    const QJsonObject image = events[9];
    EXPECT_EQ(image.value("verdict").toString(), "ok");
    EXPECT_EQ(image.value("size").toInteger(), 4500);
    char fnv[17];
    // Same hash over the same bytes, printed as 16 zero-padded lowercase hex digits to match the
    // log's text form.
    std::snprintf(fnv, sizeof fnv, "%016llx", static_cast<unsigned long long>(zarvex::unit::fnv1a64(data)));
    EXPECT_EQ(image.value("fnv1a64").toString().toStdString(), fnv)
        << "the unit got exactly the bytes we sent";
    EXPECT_EQ(events[12].value("reason").toString(), "image");
    // Only the pty case has a symlink in dir_ to check.
    if (!c.tcp) {
        EXPECT_FALSE(std::filesystem::is_symlink(dir_ + "/tty")) << "the link is removed at exit";
    }
}

TEST_P(UnitToolLinkTest, DropsTheLinkAfterNBytesAndServesTheNext) {
    const LinkCase& c = GetParam();
    UnitProcess unit(args() << "--close-after"
                            << "3");
    ASSERT_TRUE(unit.started()) << unit.firstLine();

    for (int round = 0; round < 2; ++round) {
        Peer peer;
        ASSERT_TRUE(reach(peer, unit)) << "round " << round;
        // "VER\r" is 4 bytes on both links, one more than the 3 the unit takes before it hangs up.
        ASSERT_TRUE(peer.send("VER\r"));
        // The suffix never arrives, so the read runs until the unit hangs up or patience runs out;
        // ended() tells the two apart.
        const std::string got = peer.readUntil("never comes");
        EXPECT_TRUE(peer.ended()) << "round " << round << ": the unit should hang up, got " << got;
        // The line drops at once: an echo not yet sent is lost, and no answer comes.
        EXPECT_EQ(std::string_view(c.echo ? "VER" : "").substr(0, got.size()), got);
    }
    unit.terminate();
    EXPECT_EQ(unit.waitForExit(), 0);

    const auto names = eventNames(unit.events());
    std::vector<std::string> expected{"listen"};
    for (int round = 0; round < 2; ++round) {
        // TCP expects 8 events in all; a pty expects 10, with a fresh listen after each of the two
        // rounds.
        expected.insert(expected.end(), {"connect", "close", "disconnect"});
        if (!c.tcp) {
            expected.push_back("listen"); // a hung-up terminal is replaced by a new one
        }
    }
    expected.push_back("exit");
    EXPECT_EQ(names, expected);
}

// After N bytes of a link the unit takes no more of it, whatever follows; the next link starts
// counting afresh. A unit that kept reading would log the second line before the hang-up.
TEST_P(UnitToolLinkTest, StallsAfterNBytesOfEachLink) {
    const LinkCase& c = GetParam();
    UnitProcess unit(args() << "--stall-after"
                            << "4"); // "VER" and its CR
    ASSERT_TRUE(unit.started()) << unit.firstLine();

    const std::string answer = (c.echo ? "VER" : "") + std::string("\r\n2.06\r\n#");
    for (int round = 0; round < 2; ++round) {
        Peer peer;
        ASSERT_TRUE(reach(peer, unit)) << "round " << round;
        // Two commands go out in one send. Only the first may be answered, and the log may show
        // just one line per round.
        ASSERT_TRUE(peer.send(std::string("VER") + c.lineEnd + "VER" + c.lineEnd));
        // Stops at the first full answer; any bytes of a second answer read in the same chunk make
        // the strings differ.
        EXPECT_EQ(peer.readUntil(answer), answer) << "round " << round;
        peer.hangUp();
        // Waiting for round+1 disconnects keeps the two rounds from overlapping in the log.
        ASSERT_TRUE(unit.waitForEvents("disconnect", static_cast<std::size_t>(round + 1)));
    }
    unit.terminate();
    EXPECT_EQ(unit.waitForExit(), 0);

    const auto events = unit.events();
    EXPECT_EQ(eventNames(events),
              (std::vector<std::string>{"listen", "connect", "line", "stall", "disconnect", "connect", "line",
                                        "stall", "disconnect", "exit"}));
    for (const QJsonObject& e : events) {
        if (e.value("event").toString() == "stall") {
            EXPECT_EQ(e.value("after").toInteger(), 4);
        }
    }
}

// Pty runs at 115200 with CR and echo; Tcp passes port 0 and learns the real port through
// unit.port(), with CR LF and no echo. The lambda names the instances Pty and Tcp.
INSTANTIATE_TEST_SUITE_P(Links, UnitToolLinkTest,
                         testing::Values(LinkCase{"Pty", {"--pty", "--baud", "115200"}, false, "\r", true},
                                         LinkCase{
                                             "Tcp", {"--tcp", "0", "--rate", "50000"}, true, "\r\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// True when this machine can listen on the IPv6 loopback.
bool hasIPv6Loopback() {
    // Binding to [::1] on port 0 lets the kernel pick a free port, so the probe clashes with
    // nothing; the socket is closed at once.
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return ok;
}

TEST_F(UnitToolTest, ListensOnTheAddressItIsGiven) {
    if (!hasIPv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback (::1) on this machine";
    }
    UnitProcess unit({"--tcp", "0", "--listen-host", "::1", "--log", QString::fromStdString(dir_ + "/log"),
                      "--timeout", "60"});
    // Port 0 again; the chosen port must come back positive.
    ASSERT_GT(unit.port(), 0) << unit.firstLine();
    {
        Peer ipv4;
        // A refused IPv4 connect to the same port shows the unit bound only ::1.
        EXPECT_FALSE(ipv4.connectTcp(unit.port())) << "127.0.0.1 is not listened on";
    }
    Peer peer;
    ASSERT_TRUE(peer.connectTcp6(unit.port()));
    ASSERT_TRUE(peer.send("VER\r\n"));
    EXPECT_EQ(peer.readUntil("#"), "\r\n2.06\r\n#");
    const auto listens = unit.events("listen");
    ASSERT_EQ(listens.size(), 1u);
    EXPECT_EQ(listens[0].value("host").toString(), "::1");
}

TEST_F(UnitToolTest, RefusesBadOptionsWithAMessage) {
    // Each set must fail with a message that names its first argument and an exit code of 2,
    // including sets where only the combination is at fault, such as --reenumerate with --tcp.
    for (const QStringList& args : std::vector<QStringList>{{"--tcp", "70000"},
                                                            {"--close-after", "-1"},
                                                            {"--only-prompt", "ab"},
                                                            {"--reenumerate", "soon"},
                                                            {"--reenumerate", "5", "--tcp", "0"},
                                                            {"--frobnicate"},
                                                            {"--listen-host", "::1"},
                                                            {"--listen-host", "unit.local", "--tcp", "0"},
                                                            {"--listen-host", "[::1]", "--tcp", "0"},
                                                            {"--log"}}) {
        UnitProcess unit(args, UnitProcess::Stderr::InFirstLine);
        const std::string message = unit.firstLine();
        // rfind from position 0 is a starts-with test.
        EXPECT_EQ(message.rfind("zarvex-unit: ", 0), 0u) << message;
        EXPECT_NE(message.find(args.front().toStdString()), std::string::npos)
            << "the message names the option: " << message;
        EXPECT_EQ(unit.waitForExit(), 2) << args.front().toStdString();
    }
}

} // namespace
