// `zarvex pool`: values written through patterns and MAC runs as given; bad input refused
// with a clear message, exit 2 and nothing made or changed; secret values never printed;
// release and burn of a run's taken values.

#include "pool_rig.h"

#include "app/pool/pool_command.h"
#include "app/pool/value_patterns.h"
#include "app/unit_data/pool_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// The command's exit status and both output streams, kept apart so tests can check that messages
// go to stderr and that secret values appear in neither stream.
struct CommandResult {
    int status = 0;
    std::string out;
    std::string err;
};

// Every call gets `--results` with the rig's URL, so each command works on that test's own
// database. Capture has to start before poolCommand runs, and each GetCaptured call ends its
// capture, so this pairs one start with one read per stream.
CommandResult pool(std::vector<std::string> args, const std::string& results) {
    args.push_back("--results");
    args.push_back(results);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CommandResult result;
    result.status = poolCommand(args);
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

// One pattern, the range it is read against, and the text expected for the range's first and last
// numbers.
struct PatternCase {
    const char* pattern;
    std::uint64_t first, last;
    const char* firstValue;
    const char* lastValue;
};

TEST(ValuePatterns, WriteEachNumberInItsExactWidth) {
    // Without a zero width the text grows with the number, so "SN-%X" gives SN-FA for 250 and
    // SN-100 for 256. "%04X" fits 65535 as FFFF in exactly four digits. "%%" is written as a
    // literal percent sign.
    const PatternCase cases[] = {
        {"%d", 7, 12, "7", "12"},
        {"ZX%06d", 1, 999999, "ZX000001", "ZX999999"},
        {"SN-%X", 250, 256, "SN-FA", "SN-100"},
        {"%x", 10, 11, "a", "b"},
        {"%04X-R", 0, 65535, "0000-R", "FFFF-R"},
        {"%04x", 0, 65535, "0000", "ffff"},
        {"100%%-%d", 1, 2, "100%-1", "100%-2"},
    };
    for (const PatternCase& c : cases) {
        std::string error;
        // read checks the pattern against the whole range, so a width too small for `last` is
        // refused here and not at format time. A null result carries the reason in `error`.
        const auto pattern = ValuePattern::read(c.pattern, NumberRange{c.first, c.last}, error);
        ASSERT_TRUE(pattern) << c.pattern << ": " << error;
        EXPECT_EQ(pattern->format(c.first), c.firstValue) << c.pattern;
        EXPECT_EQ(pattern->format(c.last), c.lastValue) << c.pattern;
    }
}

// Adding one to an address treats it as a 48-bit number, so the carry runs into higher bytes:
// 00:00:FF + 1 gives 00:01:00, and C5:FF:FF:FF + 1 gives C6:00:00:00. The text comes back in upper
// case even when the input was lower case.
TEST(ValuePatterns, MacAddressesCarryAcrossBytes) {
    std::string error;
    const auto first = readMac("00:1b:c5:00:00:ff", error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(macText(*first + 1), "00:1B:C5:00:01:00");
    EXPECT_EQ(macText(*readMac("00:1B:C5:FF:FF:FF", error) + 1), "00:1B:C6:00:00:00");
    // Refused forms: five bytes, a non-hex digit, no separators, dashes, a sign, and a space
    // inside a byte.
    for (const char* bad : {"00:1B:C5:00:00", "00:1B:C5:00:00:0G", "001BC5000000", "00-1B-C5-00-00-00",
                            "00:1B:C5:00:00:+1", "00:1B:C5:00:00: 1"})
        EXPECT_FALSE(readMac(bad, error)) << bad;
}

// Each test gets a fresh SQLite rig, plus a temporary folder for input files that is removed with
// the fixture.
class PoolCommandTest : public ::testing::Test {
protected:
    // A rig that is not ready is a fatal failure in SetUp, so the test body does not run.
    void SetUp() override {
        rig_ = std::make_unique<PoolRig>(Backend::Sqlite);
        ASSERT_TRUE(rig_->ready());
    }
    // Writes the bytes as given, so tests can put \r, control bytes or non-UTF-8 into an import
    // file, and returns the file's path for the command line.
    std::string file(const std::string& name, const QByteArray& text) {
        const QString path = dir_.filePath(QString::fromStdString(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path.toStdString();
    }
    CommandResult run(const std::vector<std::string>& args) { return pool(args, rig_->url()); }
    // Every pool with its counts, as status prints them.
    std::string status() { return run({"status", "--format", "json"}).out; }

    QTemporaryDir dir_;
    std::unique_ptr<PoolRig> rig_;
};

// Covers the three ways to make a pool. A range with a pattern gives ZX0001..ZX0003. A MAC start
// with a count of 3 carries from FF into the next byte. An import skips comment and blank lines
// and trims \r and surrounding spaces, so "  B-2 " becomes B-2.
TEST_F(PoolCommandTest, MakesPoolsOfRangesMacsAndImports) {
    EXPECT_EQ(run({"create", "serial", "--range", "1..3", "--pattern", "ZX%04d", "--warn-below", "5"}).status,
              0);
    EXPECT_EQ(run({"create", "mac", "--mac", "00:1B:C5:00:00:FE", "--count", "3"}).status, 0);
    EXPECT_EQ(run({"create", "label", "--import", file("labels", "# labels\nA-1\r\n\n  B-2 \n")}).status, 0);
    EXPECT_EQ(run({"list", "serial", "--state", "free"}).out, "ZX0001\nZX0002\nZX0003\n");
    EXPECT_EQ(run({"list", "mac", "--state", "free"}).out,
              "00:1B:C5:00:00:FE\n00:1B:C5:00:00:FF\n00:1B:C5:00:01:00\n");
    EXPECT_EQ(run({"list", "label", "--state", "free"}).out, "A-1\nB-2\n");
    EXPECT_EQ(run({"add", "label", file("more", "C-3\n")}).status, 0);
    EXPECT_EQ(run({"list", "label", "--state", "free"}).out, "A-1\nB-2\nC-3\n");
    const CommandResult shown = run({"status", "serial"});
    EXPECT_NE(shown.out.find("LOW"), std::string::npos) << shown.out; // 3 free, warns below 5
    // A threshold of 0 turns the low warning off, so LOW disappears even with only 3 values free.
    EXPECT_EQ(run({"set", "serial", "--warn-below", "0"}).status, 0);
    EXPECT_EQ(run({"status", "serial"}).out.find("LOW"), std::string::npos);
}

// A refused command: a name for failure messages, its arguments, and a fragment its stderr must
// contain.
struct BadInput {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

// Each refused with exit 2 and a message that says why, and the pools as they were.
TEST_F(PoolCommandTest, RefusesBadInputAndChangesNothing) {
    // These pools are what several bad cases collide with. The MAC pool covers
    // 00:1B:C5:00:00:00..00:00:FF (256 addresses), so a new run from 00:FF overlaps on its first
    // address. The label pool already holds B, and `serial` already exists.
    ASSERT_EQ(run({"create", "mac", "--mac", "00:1B:C5:00:00:00", "--count", "256"}).status, 0);
    ASSERT_EQ(run({"create", "label", "--import", file("labels", "A\nB\n")}).status, 0);
    ASSERT_EQ(run({"create", "serial", "--range", "1..10"}).status, 0);
    const std::string duplicate = file("duplicate", "A1\nB1\n\n# x\nA1\n");
    // A 10 MiB line must be refused by its line number and the 4096-byte limit, without the line
    // being echoed back.
    QByteArray longLine(10 * 1024 * 1024, 'k');
    const std::string tooLong = file("long", "A1\n" + longLine + "\nB1\n");
    // The length is given explicitly so all six bytes, including the \x01, go into the file.
    const std::string control = file("control", QByteArray("A1\nB\x01\n", 6));
    // A lone \xe9 byte is not valid UTF-8.
    const std::string notUtf8 = file("latin1", "A1\nB\xe9\n");
    // Only a comment and a blank line, so the import has no values.
    const std::string empty = file("empty", "# nothing\n\n");
    const std::string again = file("again", "C\nB\n");
    const std::vector<BadInput> cases = {
        {"range past the width",
         {"create", "s", "--range", "1..1000", "--pattern", "ZX%02d"},
         "needs 4 digits"},
        {"range backwards", {"create", "s", "--range", "9..1"}, "greater than LAST"},
        {"range not numbers", {"create", "s", "--range", "1-9"}, "FIRST..LAST"},
        {"two conversions", {"create", "s", "--range", "1..9", "--pattern", "%d-%d"}, "once"},
        {"no conversion", {"create", "s", "--range", "1..9", "--pattern", "SN"}, "no %d"},
        {"width without zero", {"create", "s", "--range", "1..9", "--pattern", "%6d"}, "conversions are"},
        {"pattern with a line end", {"create", "s", "--range", "1..9", "--pattern", "A\r%d"}, "control"},
        {"format for pattern", {"create", "s", "--range", "1..9", "--format", "ZX%06d"}, "--pattern"},
        {"overlapping MACs", {"create", "mac2", "--mac", "00:1B:C5:00:00:FF", "--count", "2"}, "overlap"},
        {"MACs past the last", {"create", "m", "--mac", "FF:FF:FF:FF:FF:FE", "--count", "3"}, "pass"},
        {"MAC without count", {"create", "m", "--mac", "00:1C:00:00:00:00"}, "--count"},
        {"duplicate in import", {"create", "k", "--import", duplicate}, "line 5: 'A1' is on line 1 too"},
        {"10 MB line", {"create", "k", "--import", tooLong}, "line 2: the line is longer than 4096 bytes"},
        {"control character", {"create", "k", "--import", control}, "line 2: the value holds a control"},
        {"not UTF-8", {"create", "k", "--import", notUtf8}, "line 2: the line is not UTF-8"},
        {"empty import", {"create", "k", "--import", empty}, "no values"},
        {"missing file", {"create", "k", "--import", "/nonexistent/keys"}, "/nonexistent/keys"},
        {"name with spaces", {"create", "a b", "--range", "1..9"}, "no pool name"},
        {"name with quotes", {"create", "it's", "--range", "1..9"}, "no pool name"},
        {"name with double quotes", {"create", "\"x\"", "--range", "1..9"}, "no pool name"},
        {"pool there already", {"create", "serial", "--range", "1..9"}, "already"},
        {"two sources", {"create", "s", "--range", "1..9", "--import", duplicate}, "one of"},
        {"secret range", {"create", "s", "--range", "1..9", "--secret"}, "--secret belongs to --import"},
        {"add to a range", {"add", "serial", again}, "only to an imported pool"},
        {"add a value there", {"add", "label", again}, "line 2: 'B' is in the pool 'label' already"},
        {"add to no pool", {"add", "nosuch", again}, "no pool 'nosuch'"},
        {"list without state", {"list", "serial"}, "--state"},
        {"release without run", {"release", "serial"}, "--run"},
        {"unknown action", {"destroy", "serial"}, "none of"},
    };
    // A JSON snapshot of every pool taken before the bad commands. Comparing it afterwards shows
    // that no refused command made or changed anything.
    const std::string before = status();
    for (const BadInput& c : cases) {
        const CommandResult result = run(c.args);
        EXPECT_EQ(result.status, 2) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.name << ": " << result.err;
        EXPECT_LT(result.err.size(), 1000u) << c.name; // the 10 MB line is not repeated
    }
    EXPECT_EQ(status(), before);
}

// Secret values must never show up in output. Duplicate errors name them only by a hash, and list
// and status output, even after a run has taken one, must not contain them.
TEST_F(PoolCommandTest, SecretValuesAreNeverPrinted) {
    ASSERT_EQ(run({"create", "key", "--import", file("keys", "K-7F3A\nK-99B1\n"), "--secret"}).status, 0);
    const CommandResult twice = run({"add", "key", file("again", "K-0001\nK-7F3A\n")});
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.err.find("line 2: a secret value (hash "), std::string::npos) << twice.err;
    const CommandResult duplicate =
        run({"create", "key2", "--import", file("dup", "S-1\nS-1\n"), "--secret"});
    EXPECT_NE(duplicate.err.find("line 2: a secret value (hash "), std::string::npos) << duplicate.err;
    const CommandResult listed = run({"list", "key", "--state", "free", "--format", "json"});
    EXPECT_EQ(listed.status, 0);
    std::string error;
    // Opens the store directly to take a value the way a run would, with a claim of run id, line
    // and number.
    auto store = PoolStore::open(rig_->target(), error);
    ASSERT_TRUE(store) << error;
    // An empty `failure` means the take succeeded.
    ASSERT_FALSE(store->take({"key"}, UnitDataClaim{"run-9", "line", 3}).failure);
    const CommandResult shown = run({"status"});
    EXPECT_NE(shown.out.find("run-9"), std::string::npos) << shown.out;
    // Checks both streams of every command above against every secret value.
    for (const CommandResult& r : {twice, duplicate, listed, shown})
        for (const char* secret : {"K-7F3A", "K-99B1", "S-1"}) {
            EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
        }
}

// Three runs take from 1..4 in order, so run-a holds 1, run-b holds 2 and run-c holds 3; 4 stays
// free.
TEST_F(PoolCommandTest, ReleaseAndBurnSettleOnlyTheRunNamed) {
    ASSERT_EQ(run({"create", "serial", "--range", "1..4"}).status, 0);
    std::string error;
    auto store = PoolStore::open(rig_->target(), error);
    ASSERT_TRUE(store) << error;
    for (const char* runId : {"run-a", "run-b", "run-c"})
        ASSERT_FALSE(store->take({"serial"}, UnitDataClaim{runId, "line", 1}).failure);
    const CommandResult held = run({"status", "serial"});
    EXPECT_NE(held.out.find("run-a"), std::string::npos) << held.out;

    EXPECT_EQ(run({"release", "serial", "--run", "run-a"}).status, 0);
    EXPECT_EQ(run({"burn", "serial", "--run", "run-b"}).status, 0);
    // The request is valid but nothing is left to settle, so the exit status is 1, not the 2 used
    // for bad input.
    const CommandResult nothing = run({"release", "serial", "--run", "run-a"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.err.find("nothing changed"), std::string::npos) << nothing.err;
    // Release put 1 back with 4, burn made 2 sent, and run-c still holds 3.
    EXPECT_EQ(run({"list", "serial", "--state", "free"}).out, "1\n4\n");
    EXPECT_EQ(run({"list", "serial", "--state", "taken"}).out, "3\n");
    EXPECT_EQ(run({"list", "serial", "--state", "sent"}).out, "2\n");
    // The released value goes out again; the burnt one never.
    const UnitDataTake next = store->take({"serial"}, UnitDataClaim{"run-d", "line", 1});
    ASSERT_FALSE(next.failure);
    // The released 1 is handed out again before 4.
    EXPECT_EQ(next.values[0].value, "1");
    // The burnt value keeps its assignment to run-b.
    EXPECT_EQ(rig_->scalar("SELECT run_id FROM zarvex_pool_assignments WHERE value = '2'"), "run-b");
}

} // namespace
