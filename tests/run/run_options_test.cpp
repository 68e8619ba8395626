// The command line of `zarvex run`, the transcript's escaping and the exit statuses of the
// record's results: what users script against.

#include "app/common/port_choice.h"
#include "app/common/run_options.h"
#include "app/record/run_record.h"
#include "app/record/transcript.h"

#include <QDateTime>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace zarvex;

namespace {

// Each row's argument list goes to parseRunOptions and its error text must match exactly, word for
// word, because users and scripts see this text; an empty expected error means the line parsed.
TEST(RunOptions, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        std::string error; // empty: understood
    };
    // Some rows only make sense side by side: "--" ends the options, so "-odd-name.sld" is taken
    // as the script; "--events -" and "--json -" are each accepted alone but refused together;
    // "--json=" with an empty value is refused; a bracketed IPv6 host with a zone such as "%eth0"
    // is accepted.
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
         "--port ttyUSB0: not a port; a port is tcp://HOST:PORT, rfc2217://HOST:PORT, usb:KEY=VALUE, "
         "sim[:OPTIONS], a device path or COM<n>"},
        {{"a.sld", "-p", "tcp://host"},
         "--port tcp://host: the port is missing; give tcp://HOST:PORT or tcp://[IPV6]:PORT"},
        {{"a.sld", "-p", "foo://x"},
         "--port foo://x: unknown scheme 'foo://'; a port is tcp://HOST:PORT, rfc2217://HOST:PORT, "
         "usb:KEY=VALUE, sim[:OPTIONS], a device path or COM<n>"},
        {{"a.sld", "--json="}, "--json needs a file name"},
        {{"a.sld", "--events", "-", "--json", "r.json"}, ""},
        {{"a.sld", "--events=e.jsonl", "--json", "-"}, ""},
        {{"a.sld", "--events", "-", "--json", "-"},
         "--events - and --json - cannot both write to stdout; give one of them a file"},
        {{"a.sld", "-v", "-p", "rfc2217://[fe80::1%eth0]:2000"}, ""},
        {{"a.sld", "--colour"}, "unknown option '--colour'"},
        {{"a.sld", "--waits", "prompt"}, ""},
        {{"a.sld", "--waits=fixed"}, ""},
        {{"a.sld", "--waits", "fast"}, "--waits takes fixed or prompt, not 'fast'"},
    };
    for (const Case& c : cases) {
        const ParsedRunOptions parsed = parseRunOptions(c.args);
        // A failing row is labelled by its last argument, or "(none)" for the empty list, so rows
        // that end in the same token share a label.
        EXPECT_EQ(parsed.error, c.error) << (c.args.empty() ? "(none)" : c.args.back());
    }
    // The table checks only errors, so the wait mode is checked here: Fixed when --waits is absent
    // and Prompt when it is given.
    EXPECT_EQ(parseRunOptions({"a.sld"}).options.waits, WaitMode::Fixed);
    EXPECT_EQ(parseRunOptions({"a.sld", "--waits", "prompt"}).options.waits, WaitMode::Prompt);
}

// Every text here must read as a choice with no fault. comNumber is 0 and the endpoint is empty
// for kinds that do not use them, and lowercase "com16" reads as COM 16.
TEST(RunOptions, PortChoices) {
    struct Case {
        std::string text;
        PortChoice::Kind kind;
        int comNumber;
        TcpEndpoint endpoint;
    };
    const std::vector<Case> cases = {
        {"COM3", PortChoice::Kind::Com, 3, {}},
        {"com16", PortChoice::Kind::Com, 16, {}},
        {"/dev/ttyUSB0", PortChoice::Kind::Device, 0, {}},
        {"./link", PortChoice::Kind::Device, 0, {}},
        {"./foo://x", PortChoice::Kind::Device, 0, {}},
        {"tcp://127.0.0.1:3000", PortChoice::Kind::Tcp, 0, {"127.0.0.1", 3000}},
        {"TCP://unit.local:23", PortChoice::Kind::Tcp, 0, {"unit.local", 23}},
        {"tcp://[::1]:5000", PortChoice::Kind::Tcp, 0, {"::1", 5000}},
        {"tcp://localhost:5000", PortChoice::Kind::Tcp, 0, {"localhost", 5000}},
        {"tcp://192.168.1.20:5000", PortChoice::Kind::Tcp, 0, {"192.168.1.20", 5000}},
        {"rfc2217://127.0.0.1:4000", PortChoice::Kind::Rfc2217, 0, {"127.0.0.1", 4000}},
        {"RFC2217://rack3.lab:3333", PortChoice::Kind::Rfc2217, 0, {"rack3.lab", 3333}},
        {"rfc2217://[::1]:65535", PortChoice::Kind::Rfc2217, 0, {"::1", 65535}},
    };
    for (const Case& c : cases) {
        const PortReading read = readPortText(c.text);
        // This is an ASSERT, not an EXPECT, so the dereferences below never run on an empty
        // choice; the streamed error shows why the text was refused.
        ASSERT_TRUE(read.choice) << c.text << ": " << read.error;
        EXPECT_EQ(read.fault, PortFault::None) << c.text;
        EXPECT_EQ(read.choice->kind, c.kind) << c.text;
        EXPECT_EQ(read.choice->comNumber, c.comNumber) << c.text;
        EXPECT_EQ(read.choice->endpoint, c.endpoint) << c.text;
        EXPECT_EQ(read.choice->text, c.text) << "the record shows the port as given";
    }
}

// Refused port texts and why, for --port and the station's slots alike. A text with a
// scheme is never a path, whatever lies in the current folder.
TEST(RunOptions, RefusedPortTexts) {
    struct Case {
        std::string text;
        PortFault fault;
        EndpointFault endpointFault;
    };
    // Port numbers 0 and 65536 are refused, while 65535 is accepted above. Brackets hold only an
    // IPv6 address, so "[unit]" is a BadHost. A refusal for any reason other than the endpoint
    // carries EndpointFault::None.
    const std::vector<Case> cases = {
        {"tcp://unit.local", PortFault::BadEndpoint, EndpointFault::MissingPort},
        {"tcp://[::1]", PortFault::BadEndpoint, EndpointFault::MissingPort},
        {"tcp://unit:0", PortFault::BadEndpoint, EndpointFault::BadPort},
        {"tcp://unit:65536", PortFault::BadEndpoint, EndpointFault::BadPort},
        {"tcp://[::1:5000", PortFault::BadEndpoint, EndpointFault::UnclosedBracket},
        {"tcp://:5000", PortFault::BadEndpoint, EndpointFault::EmptyHost},
        {"tcp://", PortFault::BadEndpoint, EndpointFault::EmptyHost},
        {"tcp://::1:5000", PortFault::BadEndpoint, EndpointFault::IPv6WithoutBrackets},
        {"tcp://unit/x:5000", PortFault::BadEndpoint, EndpointFault::BadHost},
        {"foo://x", PortFault::UnknownScheme, EndpointFault::None},
        {"rfc2217://unit", PortFault::BadEndpoint, EndpointFault::MissingPort},
        {"rfc2217://::1:4000", PortFault::BadEndpoint, EndpointFault::IPv6WithoutBrackets},
        {"rfc2217://[::1]4000", PortFault::BadEndpoint, EndpointFault::BadHost},
        {"rfc2217://[unit]:4000", PortFault::BadEndpoint, EndpointFault::BadHost},
        {"telnet://unit:4000", PortFault::UnknownScheme, EndpointFault::None},
        {"file:///dev/ttyUSB0", PortFault::UnknownScheme, EndpointFault::None},
        {"sim://x", PortFault::UnknownScheme, EndpointFault::None},
        {"COM17", PortFault::BadCom, EndpointFault::None},
        {"usb:colour=red", PortFault::BadUsb, EndpointFault::None},
        {"sim:silence", PortFault::BadSim, EndpointFault::None},
        {"ttyUSB0", PortFault::NotAPort, EndpointFault::None},
    };
    for (const Case& c : cases) {
        const PortReading read = readPortText(c.text);
        EXPECT_FALSE(read.choice) << c.text;
        EXPECT_EQ(read.fault, c.fault) << c.text;
        EXPECT_EQ(read.endpointFault, c.endpointFault) << c.text;
        // Every refusal, whatever its fault, must carry a message for the user.
        EXPECT_FALSE(read.error.empty()) << c.text;
    }
}

TEST(RunOptions, ValuesAreTaken) {
    // The options mix "=" and space-separated values; "--answer=cancel" must clear answerOk, and
    // noProbe stays false without --no-probe.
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

// The escape rules: \r and \n get names. Tab, other control bytes, 0x7F and every byte from 0x80
// up become \xHH in uppercase hex. A backslash is doubled, and other printable ASCII passes
// unchanged.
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

// The hand-made time text of every transcript and events line reads as Qt's, also when the
// second it keeps changes, goes back, or lies before 1970 or past four-digit years.
TEST(RunRecordTimes, StampsAsQtWritesThem) {
    // These are milliseconds since the epoch, UTC. The list includes pairs one millisecond apart
    // that cross a second boundary, negative values before 1970, and a value lower than the one
    // before it, so any kept second must be recomputed rather than reused.
    const std::vector<std::int64_t> times = {0,
                                             999,
                                             1000,
                                             -1,
                                             -1001,
                                             1765681234567,
                                             1765681234999,
                                             1765681235000,
                                             1765681234000,
                                             1835395199999,
                                             1835395200000,
                                             951782400123,
                                             253402300799999,
                                             253402300800000,
                                             -62135596800001};
    // The reference is Qt's own formatting of the same instant as a UTC QDateTime, and the
    // hand-made text must match it character for character.
    for (const std::int64_t ms : times)
        EXPECT_EQ(utcStampMs(ms), utcStamp(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC))) << ms;
    const std::string now = utcNow();
    // utcNow must parse back as ISO with milliseconds and carry UTC as its time spec.
    EXPECT_EQ(QDateTime::fromString(QString::fromStdString(now), Qt::ISODateWithMs).timeSpec(), Qt::UTC)
        << now;
    // The stamp must lie within 60 seconds of the current time either way; llabs makes the check
    // hold whether the stamp is ahead or behind.
    EXPECT_LT(std::llabs(QDateTime::fromString(QString::fromStdString(now), Qt::ISODateWithMs)
                             .msecsTo(QDateTime::currentDateTimeUtc())),
              60000);
}

TEST(RunRecordResults, ExitStatusOfEachResult) {
    // Each row holds a result, a signal, the record's name for the result and the exit status. The
    // signal matters only for Interrupted, whose status is 128 plus the signal, so 2 gives 130 and
    // 15 gives 143; other rows pass 0.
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
        // EXPECT_STREQ compares the text of the returned const char*, not the pointer.
        EXPECT_STREQ(resultName(result), name);
        EXPECT_EQ(exitCodeFor(result, signal), status) << name;
    }
}

} // namespace
