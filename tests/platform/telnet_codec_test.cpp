// The Telnet / COM-PORT-OPTION layer as tables: what is built for sending, the answers to
// the far end's option requests, and received bytes cut at every place a read can end.

#include "platform/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvex::telnet {
namespace {

// "FF FB 00" -> the bytes.
std::string bytes(const std::string& hex) {
    std::string out;
    // Reads one pair of hex digits every three characters, so the text must be pairs split by
    // single spaces; for "FF FB 00" the loop takes the pairs at 0, 3 and 6 and stops at the size,
    // so the last pair needs no trailing space. Empty text gives empty bytes, and a pair that is
    // not hex makes std::stoi throw.
    for (std::size_t i = 0; i < hex.size(); i += 3)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Gives upper-case pairs split by single spaces, the same form bytes() reads, so the hex in the
// tables can be compared as text and a failure prints readably; empty data gives an empty string.
std::string hexOf(const std::string& data) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    for (const char c : data) {
        // Taking the byte as unsigned keeps b >> 4 and b & 15 within 0 to 15 for values above
        // 0x7F, so they always index one of the sixteen digits.
        const auto b = static_cast<unsigned char>(c);
        // A space goes before every pair but the first.
        out += out.empty() ? "" : " ";
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Each of the 256 values once, then a run of 300 bytes of 0xFF, a CR LF and a lone 0xFF at the
// very end, so once escaped the data also ends on a doubled pair.
std::string everyByteValueAndRunsOfIac() {
    std::string data;
    for (int i = 0; i < 256; ++i)
        data.push_back(char(i));
    data += std::string(300, char(0xFF));
    data += "\r\n";
    data += std::string(1, char(0xFF));
    return data;
}

TEST(TelnetCodec, BuildsRequestsWithEveryIacDoubled) {
    struct Row {
        const char* name;
        std::string built;
        const char* hex;
    };
    // The first row traces the doubling: FF 41 FF FF 42 FF holds four 0xFF bytes, so its 6 bytes
    // become 10. The 0x0000FFFF row shows that the same doubling reaches the value inside a
    // request, not only plain data.
    const std::vector<Row> rows = {
        {"data with IAC at both edges", escape(bytes("FF 41 FF FF 42 FF")), "FF FF 41 FF FF FF FF 42 FF FF"},
        {"data without IAC", escape("LF 8000 10 1F 1.0\r"),
         "4C 46 20 38 30 30 30 20 31 30 20 31 46 20 31 2E 30 0D"},
        {"baud rate 115200", setBaudRate(115200), "FF FA 2C 01 00 01 C2 00 FF F0"},
        {"baud rate with 0xFF in its value", setBaudRate(0x0000FFFF), "FF FA 2C 01 00 00 FF FF FF FF FF F0"},
        {"data bits 7", setDataSize(7), "FF FA 2C 02 07 FF F0"},
        {"parity none", setParity(0), "FF FA 2C 03 01 FF F0"},
        {"parity even", setParity(2), "FF FA 2C 03 03 FF F0"},
        {"parity space", setParity(4), "FF FA 2C 03 05 FF F0"},
        {"two stop bits", setStopSize(2), "FF FA 2C 04 02 FF F0"},
        {"hardware flow control", setControl(Control::FlowHardware), "FF FA 2C 05 03 FF F0"},
        {"DTR on", setControl(Control::DtrOn), "FF FA 2C 05 08 FF F0"},
        {"RTS on", setControl(Control::RtsOn), "FF FA 2C 05 0B FF F0"},
        {"purge the far end's receive buffer", purgeData(Purge::Receive), "FF FA 2C 0C 01 FF F0"},
        {"purge the far end's transmit buffer", purgeData(Purge::Transmit), "FF FA 2C 0C 02 FF F0"},
        {"modem state mask", setModemStateMask(0x99), "FF FA 2C 0B 99 FF F0"},
        {"the offers that open a connection", TelnetClient().start(), "FF FB 00 FF FD 00 FF FB 2C"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(hexOf(row.built), row.hex) << row.name;
}

TEST(TelnetCodec, AnswersOptionRequestsOnceAndRefusesUnknownOnesPolitely) {
    using K = Notice::Kind;
    struct Row {
        const char* name;
        std::vector<const char*> received; // one read each, after start()
        const char* answer;                // hex of everything sent back
        std::vector<Notice> notices;
    };
    // In the last row a verb and its option arrive in three separate reads, so the client has to
    // keep the partial command between receive calls. The repeated-request rows show that an
    // option already agreed gets no second answer, only a notice when it ends.
    const std::vector<Row> rows = {
        {"an access server's greeting",
         {"FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C"},
         "FF FD 03 FF FB 03 FF FD 01",
         {{K::OptionOn, Side::Remote, kOptionSuppressGoAhead, {}},
          {K::OptionOn, Side::Local, kOptionSuppressGoAhead, {}},
          {K::OptionOn, Side::Remote, kOptionEcho, {}},
          {K::OptionOn, Side::Local, kOptionBinary, {}},
          {K::OptionOn, Side::Remote, kOptionBinary, {}},
          {K::OptionOn, Side::Local, kOptionComPort, {}}}},
        {"COM-PORT-OPTION refused", {"FF FE 2C"}, "", {{K::OptionOff, Side::Local, kOptionComPort, {}}}},
        {"unknown options refused, their refusals not answered",
         {"FF FB 18 FF FD 1F", "FF FC 18 FF FE 1F"},
         "FF FE 18 FF FC 1F",
         {}},
        {"an agreed option asked for again is not answered again",
         {"FF FD 00", "FF FD 00"},
         "",
         {{K::OptionOn, Side::Local, kOptionBinary, {}}}},
        {"an agreed option ended by the far end",
         {"FF FD 00", "FF FE 00"},
         "FF FC 00",
         {{K::OptionOn, Side::Local, kOptionBinary, {}}, {K::OptionOff, Side::Local, kOptionBinary, {}}}},
        {"the far end may not run the COM-PORT-OPTION on us, nor we echo",
         {"FF FB 2C FF FD 01"},
         "FF FE 2C FF FC 01",
         {}},
        {"a verb split from its option",
         {"FF", "FD", "2C"},
         "",
         {{K::OptionOn, Side::Local, kOptionComPort, {}}}},
    };
    // A fresh client per row, with start() called first as a connection would do, and one Received
    // for all of a row's reads, so the answer holds everything sent back across the reads and the
    // notices pile up in order.
    for (const Row& row : rows) {
        TelnetClient client;
        client.start();
        Received all;
        for (const char* piece : row.received)
            client.receive(bytes(piece), all);
        EXPECT_EQ(hexOf(all.answer), row.answer) << row.name;
        EXPECT_EQ(all.notices, row.notices) << row.name;
        // These rows hold only option traffic, so nothing may come out as data.
        EXPECT_TRUE(all.data.empty()) << row.name;
        // Every row carries at least one command, so telnetSeen must turn true;
        // DataAloneIsNoSignOfTelnet checks the other side.
        EXPECT_TRUE(client.telnetSeen()) << row.name;
    }
}

// Received bytes are cut at every place a read could end: the data and the reports that
// come out are the same whatever the cuts.
TEST(TelnetCodec, ReceivedBytesCutAnywhereGiveTheSameDataAndReports) {
    using K = Notice::Kind;
    struct Row {
        const char* name;
        std::string received;
        std::string data;
        std::vector<Notice> notices;
    };
    // The overlong row pads past kMaxSubnegotiation by 10 bytes, so the whole subnegotiation, its
    // closing pair included, is dropped and only "ok" comes out; the row before it drops one whose
    // option is not the COM port.
    const std::vector<Row> rows = {
        {"every byte value and a long run of 0xFF",
         escape(everyByteValueAndRunsOfIac()),
         everyByteValueAndRunsOfIac(),
         {}},
        {"modem state amid data",
         "ab" + bytes("FF FA 2C 6B 10 FF F0") + "cd",
         "abcd",
         {{K::ComPortReply, Side::Remote, 7, bytes("10")}}},
        {"a confirmation whose value holds IAC",
         bytes("FF FA 2C 65 00 00 FF FF FF FF FF F0 41"),
         "A",
         {{K::ComPortReply, Side::Remote, 1, bytes("00 00 FF FF")}}},
        {"commands without meaning for a serial line are dropped",
         "a" + bytes("FF F1 FF F9 FF F2") + "b",
         "ab",
         {}},
        {"a subnegotiation cut short by a command",
         bytes("FF FA 2C 6B FF FB 03 5A"),
         "Z",
         {{K::OptionOn, Side::Remote, kOptionSuppressGoAhead, {}}}},
        {"a subnegotiation of another option is dropped", bytes("FF FA 18 00 41 42 FF F0 43"), "C", {}},
        {"an overlong subnegotiation is dropped whole",
         bytes("FF FA 2C 6B") + std::string(TelnetClient::kMaxSubnegotiation + 10, 'x') + bytes("FF F0") +
             "ok",
         "ok",
         {}},
    };
    // Cuts run from 0 to the full size inclusive, so an empty first or last read is tried too, and
    // each cut gets a fresh client so no state carries from one cut to the next.
    for (const Row& row : rows) {
        // Whole, and in two pieces cut at every place.
        for (std::size_t cut = 0; cut <= row.received.size(); ++cut) {
            TelnetClient client;
            client.start();
            Received out;
            client.receive(std::string_view(row.received).substr(0, cut), out);
            client.receive(std::string_view(row.received).substr(cut), out);
            // ASSERT ends the test at the first failing cut, so one fault gives one report instead
            // of one for every cut.
            ASSERT_EQ(out.data, row.data) << row.name << ", cut at " << cut;
            ASSERT_EQ(out.notices, row.notices) << row.name << ", cut at " << cut;
        }
        // A byte at a time.
        TelnetClient client;
        Received out;
        for (const char c : row.received)
            client.receive(std::string_view(&c, 1), out);
        EXPECT_EQ(out.data, row.data) << row.name << ", a byte at a time";
    }
}

// Escaped data, even ending in bytes that escaping doubles, holds no command: the client must not
// count Telnet as seen, must keep its own COM-PORT-OPTION offer pending, and must send nothing
// back.
TEST(TelnetCodec, DataAloneIsNoSignOfTelnet) {
    TelnetClient client;
    client.start();
    const Received out = client.receive(escape("SSH-2.0-server\r\n" + std::string(3, char(0xFF))));
    EXPECT_FALSE(client.telnetSeen());
    EXPECT_TRUE(client.pending(Side::Local, kOptionComPort));
    EXPECT_TRUE(out.answer.empty());
}

} // namespace
} // namespace zarvex::telnet
