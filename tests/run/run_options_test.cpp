// The command line of `zarvex run`, the transcript's escaping and the exit statuses of the
// record's results: what users script against.

#include "app/common/run_options.h"
#include "app/common/run_record.h"
#include "app/run/transcript.h"

#include <gtest/gtest.h>

using namespace zarvex;

namespace {

TEST(RunOptions, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        std::string error; // empty: understood
    };
    const std::vector<Case> cases = {
        {{"a.sld"}, ""},
        {{"a.sld", "-p", "COM3", "-b", "921600", "-q", "--no-probe"}, ""},
        {{"--port=/dev/serial/by-id/usb-x", "a.sld", "--progress=bar", "--json", "-"}, ""},
        {{"a.sld", "--answer", "ok", "--settings", "s.ini", "--transcript", "t.txt"}, ""},
        {{"--", "-odd-name.sld"}, ""},
        {{}, "run needs a script: zarvex run SCRIPT [options]"},
        {{"a.sld", "b.sld"}, "run takes one script, not 'a.sld' and 'b.sld'"},
        {{"a.sld", "--baud"}, "--baud needs a value"},
        {{"a.sld", "-b", "fast"}, "--baud takes a rate in bits per second, not 'fast'"},
        {{"a.sld", "-b", "0"}, "--baud takes a rate in bits per second, not '0'"},
        {{"a.sld", "-b", "99999999999"}, "--baud takes a rate in bits per second, not '99999999999'"},
        {{"a.sld", "--answer", "yes"}, "--answer takes ok or cancel, not 'yes'"},
        {{"a.sld", "--progress", "fancy"}, "--progress takes auto, bar, lines or none, not 'fancy'"},
        {{"a.sld", "-p", "COM17"}, "--port COM17: COM ports are COM1 to COM16"},
        {{"a.sld", "-p", "ttyUSB0"},
         "--port takes COM<n>, a device path, usb:KEY=VALUE, tcp://HOST:PORT, rfc2217://HOST:PORT or "
         "sim[:OPTIONS], not 'ttyUSB0'"},
        {{"a.sld", "-p", "tcp://host"},
         "--port tcp://host: give tcp://HOST:PORT with a port from 1 to 65535"},
        {{"a.sld", "-p", "tcp://host:70000"},
         "--port tcp://host:70000: give tcp://HOST:PORT with a port from 1 to 65535"},
        {{"a.sld", "--json="}, "--json needs a file name"},
        {{"a.sld", "-v", "-p", "rfc2217://[fe80::1%eth0]:2000"}, ""},
        {{"a.sld", "--colour"}, "unknown option '--colour'"},
    };
    for (const Case& c : cases) {
        const ParsedRunOptions parsed = parseRunOptions(c.args);
        EXPECT_EQ(parsed.error, c.error) << (c.args.empty() ? "(none)" : c.args.back());
    }
}

TEST(RunOptions, PortChoices) {
    struct Case {
        std::string text;
        PortChoice::Kind kind;
        int comNumber;
        std::string host;
        int tcpPort;
    };
    const std::vector<Case> cases = {
        {"COM3", PortChoice::Kind::Com, 3, "", 0},
        {"com16", PortChoice::Kind::Com, 16, "", 0},
        {"/dev/ttyUSB0", PortChoice::Kind::Device, 0, "", 0},
        {"./link", PortChoice::Kind::Device, 0, "", 0},
        {"tcp://127.0.0.1:3000", PortChoice::Kind::Tcp, 0, "127.0.0.1", 3000},
        {"TCP://unit.local:23", PortChoice::Kind::Tcp, 0, "unit.local", 23},
        {"rfc2217://127.0.0.1:4000", PortChoice::Kind::Rfc2217, 0, "127.0.0.1", 4000},
        {"RFC2217://rack3.lab:3333", PortChoice::Kind::Rfc2217, 0, "rack3.lab", 3333},
        {"rfc2217://[::1]:65535", PortChoice::Kind::Rfc2217, 0, "::1", 65535},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto choice = readPortChoice(c.text, error);
        ASSERT_TRUE(choice) << c.text << ": " << error;
        EXPECT_EQ(choice->kind, c.kind) << c.text;
        EXPECT_EQ(choice->comNumber, c.comNumber) << c.text;
        EXPECT_EQ(choice->host, c.host) << c.text;
        EXPECT_EQ(choice->tcpPort, c.tcpPort) << c.text;
        EXPECT_EQ(choice->text, c.text) << "the record shows the port as given";
    }
}

TEST(RunOptions, RemotePortTextsThatAreNotUnderstood) {
    for (const char* text : {"rfc2217://host", "rfc2217://host:", "rfc2217://:4000", "rfc2217://host:0",
                             "rfc2217://host:65536", "rfc2217://::1:4000", "rfc2217://[::1]4000",
                             "rfc2217://[::1:4000", "rfc2217://[]:4000", "rfc2217://[host]:4000"}) {
        std::string error;
        EXPECT_FALSE(readPortChoice(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(RunOptions, ValuesAreTaken) {
    const ParsedRunOptions p = parseRunOptions(
        {"x.sld", "-p", "COM2", "-b", "3000000", "--answer=cancel", "--progress", "none", "-q"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.script, "x.sld");
    EXPECT_EQ(p.options.baud, 3000000);
    EXPECT_EQ(p.options.answerOk, false);
    EXPECT_EQ(p.options.progress, ProgressMode::None);
    EXPECT_TRUE(p.options.quiet);
    EXPECT_FALSE(p.options.noProbe);
}

TEST(Transcript, BytesOutsidePrintableAsciiAreEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"LOADR\r\n", "LOADR\\r\\n"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[K\x7f\xff", "\\x1B[K\\x7F\\xFF"},
        {"C:\\fw", "C:\\\\fw"}, // a backslash of the data cannot pass for an escape
        {"\t", "\\x09"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Transcript::escaped(bytes), text);
}

TEST(RunRecordResults, ExitStatusOfEachResult) {
    const std::vector<std::tuple<RunResult, int, const char*, int>> cases = {
        {RunResult::Ok, 0, "ok", 0},
        {RunResult::Failed, 0, "failed", 1},
        {RunResult::Usage, 0, "usage", 2},
        {RunResult::NoUnit, 0, "no-unit", 3},
        {RunResult::LinkLost, 0, "link-lost", 4},
        {RunResult::Interrupted, 2, "interrupted", 130},
        {RunResult::Interrupted, 15, "interrupted", 143},
    };
    for (const auto& [result, signal, name, status] : cases) {
        EXPECT_STREQ(resultName(result), name);
        EXPECT_EQ(exitCodeFor(result, signal), status) << name;
    }
}

} // namespace
