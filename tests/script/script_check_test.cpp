// `zarvex check` on scripts: one small script per rule against the findings it must
// bring (rule, line, column, severity), and the clean script against none.

#include "script/script_check.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace zarvex;

namespace {

// One finding a case must bring, compared field by field: rule, line and column counted from 1,
// and severity.
struct Expected {
    std::string rule;
    int line;
    int column;
    Severity severity;
};

// A named script and the findings it must bring, in the order the check reports them; an empty
// list means none.
struct Case {
    const char* name;
    std::string script;
    std::vector<Expected> findings;
};

// Short names keep each case on one row of the table.
constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;

// Lists every finding with its message, so a failed assertion shows what the check did report.
std::string describe(const std::vector<Finding>& findings) {
    std::ostringstream out;
    for (const Finding& f : findings)
        out << f.rule << " " << f.line << ":" << f.column << " " << severityName(f.severity) << " ("
            << f.message << ")\n";
    return out.str();
}

// Repeats one line n times, each ending in a newline, to reach the line-count rule.
std::string manyLines(int n, const std::string& line) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += line + "\n";
    return text;
}

// Each test gets a fresh folder with a 3000-byte fw.bin and a subfolder named folder, so the image
// rules can tell a file that exists, one that is missing and a folder.
class ScriptCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir.filePath("fw.bin").toStdString(), std::ios::binary) << std::string(3000, 'x');
        QDir(dir.path()).mkdir("folder");
    }
    // Every call overwrites the same load.sld, so cases in one loop replace each other; scripts
    // name fw.bin bare, and the check finds it beside the script.
    ScriptCheck check(const std::string& text) {
        const std::string path = dir.filePath("load.sld").toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return checkScript(path);
    }
    QTemporaryDir dir;
};

// chain is the file, address and version a load needs; an _LD without them brings raw-send.
TEST_F(ScriptCheckTest, EachRuleOnItsLine) {
    const std::string chain = "_LF fw.bin\n_LA 8000\n_LV 1.0\n";
    // Columns point where the fault starts: the 201-character line is flagged at column 200,
    // lower-case-command at 3 after two blanks, unterminated-quote at the quote in column 5,
    // nested findings at 9 where the nested text begins, text-after-quote at the first character
    // after the closing quote. The bounds are exact: _DY 818181 passes and 818182 does not, _LP
    // 2147484 is out of range. A conditional _FI leaves the lines after it reachable, and a _LV
    // under _AG still keeps the later _LD from being raw.
    const std::vector<Case> cases = {
        {"clean",
         "; ok\n_TC \"^M\"\n_QC \"VER\"\n" + chain + "_AG \"2\" _LD\n_DQ \"go?\"\n_DC _FI\n_FI\n",
         {}},
        {"too many lines", manyLines(301, "_SC \"x\""), {{"too-many-lines", 301, 1, E}}},
        {"nested rows counted",
         "_QC \"VER\"\n" + manyLines(150, "_CS \"\" _SC \"x\"") + "_SC \"x\"\n",
         {{"too-many-lines", 152, 1, E}}},
        {"line too long",
         "_SC \"" + std::string(195, 'a') + "\"\n_SC \"after\"\n",
         {{"line-too-long", 1, 200, E}}},
        {"address too long",
         "_LF fw.bin\n_LA " + std::string(50, '8') + "\n",
         {{"argument-too-long", 2, 1, E}}},
        {"version too long",
         "_LF fw.bin\n_LA 8000\n_LV " + std::string(90, 'v') + "\n",
         {{"argument-too-long", 3, 1, E}}},
        {"image missing", "_LF gone.bin\n_LA 8000\n_LV 1\n_LD\n", {{"image-missing", 1, 1, E}}},
        {"image is a folder", "_LF folder\n", {{"image-unreadable", 1, 1, E}}},
        {"negative pause", "_LP -3\n", {{"pause-out-of-range", 1, 1, E}}},
        {"oversized pause", "_LP 2147484\n", {{"pause-out-of-range", 1, 1, E}}},
        {"unknown word", "_XX \"x\"\n", {{"unknown-command", 1, 1, W}}},
        {"lower-case word", "  _Sc \"x\"\n", {{"lower-case-command", 1, 3, W}}},
        {"text before the command", "go _SC \"x\"\n", {{"text-before-command", 1, 1, W}}},
        {"address without a file", "_LA 8000\n", {{"address-without-file", 1, 1, W}}},
        {"version without an address", "_LF fw.bin\n_LV 1.0\n", {{"version-without-address", 2, 1, W}}},
        {"raw send", "_LF fw.bin\n_LD\n", {{"raw-send", 2, 1, W}}},
        {"second load is raw", chain + "_LD\n_LD\n", {{"raw-send", 5, 1, W}}},
        {"answer without a question", "_DO _SC \"x\"\n", {{"answer-without-question", 1, 1, W}}},
        {"compare without a query", "_AG \"2\" _SC \"x\"\n", {{"compare-without-query", 1, 1, W}}},
        {"unreachable", "_FI\n; the end\n_SC \"x\"\n_SC \"y\"\n", {{"unreachable", 3, 1, W}}},
        {"conditional finish leaves the rest", "_QC \"VER\"\n_AG \"2\" _FI\n_SC \"x\"\n", {}},
        {"prompt of two characters", "_PC \">>\"\n", {{"prompt-not-one-character", 1, 1, W}}},
        {"unterminated quote", "_SC \"abc\n", {{"unterminated-quote", 1, 5, W}}},
        {"nested text", "_QC \"VER\"\n_CS \"2\" hello\n", {{"nested-not-command", 2, 9, W}}},
        {"nested finding has its column", "_QC \"VER\"\n_CS \"2\" _XX\n", {{"unknown-command", 2, 9, W}}},
        {"unused answer", "_DQ \"go?\"\n_SC \"x\"\n", {{"unused-answer", 1, 1, W}}},
        {"answer used in a later script line",
         "_DQ \"a?\"\n_DQ \"b?\"\n_DO _SC \"x\"\n",
         {{"unused-answer", 1, 1, W}}},
        {"no argument", "_SC\n_LF\n", {{"no-argument", 1, 1, W}, {"no-argument", 2, 1, W}}},
        {"missing nested", "_QC \"VER\"\n_AG \"2\"\n", {{"missing-nested", 2, 1, W}}},
        {"reconnect", "_ST \"reset\"\n", {{"reconnect", 1, 1, W}}},
        {"a blank after the closing quote", "_SC \"HELLO\" \n", {{"text-after-quote", 1, 12, W}}},
        {"a word after the closing quote", "  _QC \"VER\" x\n", {{"text-after-quote", 1, 12, W}}},
        {"quotes inside the text end the line", "_SC \"say \"hi\"\"\n_DM \"a\" \"b\"\n", {}},
        {"a condition's text after its quote is its command",
         "_QC \"VER\"\n_CE \"x\" _SC \"y\" \n",
         {{"text-after-quote", 2, 16, W}}},
        {"delays that are numbers", "_DY 0\n_DY 818181\n_DY 5 \n_DY +7\n", {}},
        {"delays that are no numbers",
         "_DY abc\n_DY 5s\n_DY \n_DY -\n",
         {{"not-a-number", 1, 1, W},
          {"not-a-number", 2, 1, W},
          {"not-a-number", 3, 1, W},
          {"not-a-number", 4, 1, W}}},
        {"delays out of range",
         "_DY 818182\n_DY 99999999999\n_DY -1\n",
         {{"delay-out-of-range", 1, 1, W}, {"delay-out-of-range", 2, 1, W}, {"delay-out-of-range", 3, 1, W}}},
        {"a pause that is no number", "_LP 2s\n", {{"not-a-number", 1, 1, W}}},
        {"an image name that ends in a blank", "_LF fw.bin \n", {{"image-missing", 1, 1, E}}},
        {"a value used after its take", "_UD \"SN\"\n_SC \"SET {SN}\"\n_QC \"GET {SN}\"\n", {}},
        {"a value used before its take",
         "_TC \"{SN}^M\"\n_UD \"SN\"\n_SC \"SET {SN}\"\n",
         {{"value-before-take", 1, 1, W}}},
        {"braces that no pool is taken for are text", "_SC \"{\"a\":1} {X}\"\n_UD \"SN\"\n", {}},
        {"only commands that take values warn", "_SR \"{SN}\"\n_DM \"{SN}\"\n_UD \"SN\"\n", {}},
        {"a pool name with a blank", "_UD \"S N\"\n", {{"bad-pool-name", 1, 1, E}}},
        {"conditional chain is not raw", "_QC \"VER\"\n_LF fw.bin\n_LA 8000\n_AG \"2\" _LV 1.0\n_LD\n", {}},
    };
    // The count is asserted first, so an extra or missing finding fails with the whole list before
    // any field is compared.
    for (const Case& c : cases) {
        const ScriptCheck result = check(c.script);
        ASSERT_TRUE(result.readable) << c.name;
        std::vector<Finding> got = result.findings;
        ASSERT_EQ(got.size(), c.findings.size()) << c.name << "\n" << describe(got);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].rule, c.findings[i].rule) << c.name << "\n" << describe(got);
            EXPECT_EQ(got[i].line, c.findings[i].line) << c.name << "\n" << describe(got);
            EXPECT_EQ(got[i].column, c.findings[i].column) << c.name << "\n" << describe(got);
            EXPECT_EQ(got[i].severity, c.findings[i].severity) << c.name << "\n" << describe(got);
        }
    }
}

// The pools a script names are the values its run takes before anything is sent: each once,
// nested ones too, in the order met.
TEST_F(ScriptCheckTest, ListsThePoolsAScriptTakes) {
    // SN is taken twice, MAC only under _DO, and one name has a blank.
    const ScriptCheck result =
        check("_UD \"SN\"\n_DQ \"mac?\"\n_DO _UD \"MAC\"\n_UD \"SN\"\n_UD \"bad name\"\n");
    // Each pool once, in the order met; the name with a blank brings no pool, and braces in text
    // without any _UD take none.
    EXPECT_EQ(result.pools, (std::vector<std::string>{"SN", "MAC"}));
    EXPECT_TRUE(check("_SC \"{SN}\"\n").pools.empty());
}

// The lines the check expects the run to take: stops at a refused line and after _FI.
TEST_F(ScriptCheckTest, PlannedLinesEndWhereTheRunEnds) {
    EXPECT_EQ(check("_SC \"a\"\r\n\r\n_SC \"b\"\n_FI\n_SC \"c\"\n").plannedLines,
              (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(check("_SC \"a\"\n_SC \"" + std::string(200, 'x') + "\"\n_SC \"c\"\n").plannedLines,
              (std::vector<int>{1}));
    EXPECT_EQ(check("_SC \"a\"\n_LF fw.bin\n_LA " + std::string(60, '1') + "\n_SC \"c\"").plannedLines,
              (std::vector<int>{1, 2, 3}));
}

// A script line cannot make a header that long; a long load word in force can.
TEST_F(ScriptCheckTest, HeaderThatWouldNotFit) {
    // The script alone makes a short header; the second argument of checkScript is the load word
    // in force.
    const std::string path = dir.filePath("load.sld").toStdString();
    std::ofstream(path, std::ios::binary) << "_LF fw.bin\n_LA 8000\n_LV 1.0\n_LD\n";
    const ScriptCheck result = checkScript(path, std::string(380, 'W'));
    ASSERT_EQ(result.findings.size(), 1u) << describe(result.findings);
    EXPECT_EQ(result.findings[0].rule, "header-too-long");
    EXPECT_EQ(result.findings[0].line, 4);
    EXPECT_TRUE(checkScript(path, std::string(370, 'W')).findings.empty()) << "380 bytes and fewer fit";
}

// What the findings of a mistake a user cannot see say: the text the command takes, the
// number it reads, the blank a name ends in.
TEST_F(ScriptCheckTest, FindingsSayWhatTheRunTakes) {
    // words must appear somewhere inside the one finding's message.
    struct Say {
        const char* name;
        std::string script;
        std::string words;
    };
    // The messages show what the run takes: `_SC "x" junk` takes `x" jun`, the quoted text with
    // the line's last character dropped; _DY takes 5 from "5s", 0 from nothing, and waits at most
    // an hour.
    const std::vector<Say> cases = {
        {"text after the quote", "_SC \"x\" junk\n", "_SC takes 'x\" jun'"},
        {"a delay that is no number", "_DY 5s\n", "'5s' is not a number: _DY takes 5"},
        {"a delay with no number", "_DY \n", "_DY has no number: _DY takes 0"},
        {"a delay too long", "_DY 99999999999\n", "the run waits an hour and no more"},
        {"a name with a blank, and the file without it", "_LF fw.bin \n",
         "the name ends in a blank, which is part of it ('fw.bin' without it exists)"},
        {"a name with a blank only", "_LF gone.bin \n", "the name ends in a blank, which is part of it"},
    };
    // Each case must bring exactly one finding before its message is searched.
    for (const Say& c : cases) {
        const ScriptCheck result = check(c.script);
        ASSERT_EQ(result.findings.size(), 1u) << c.name << "\n" << describe(result.findings);
        EXPECT_NE(result.findings[0].message.find(c.words), std::string::npos)
            << c.name << ": " << result.findings[0].message;
    }
}

// A path with no file behind it gives readable false.
TEST_F(ScriptCheckTest, UnreadableScript) {
    EXPECT_FALSE(checkScript(dir.filePath("none.sld").toStdString()).readable);
}

} // namespace
