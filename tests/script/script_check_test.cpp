// `zarvex check` on scripts: one small script per rule against the findings it must
// bring (rule, line, column, severity), and the clean script against none.

#include "script/script_check.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace zarvex;

namespace {

struct Expected {
    std::string rule;
    int line;
    int column;
    Severity severity;
};

struct Case {
    const char* name;
    std::string script;
    std::vector<Expected> findings;
};

constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;

std::string describe(const std::vector<Finding>& findings) {
    std::ostringstream out;
    for (const Finding& f : findings)
        out << f.rule << " " << f.line << ":" << f.column << " " << severityName(f.severity) << " ("
            << f.message << ")\n";
    return out.str();
}

std::string manyLines(int n, const std::string& line) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += line + "\n";
    return text;
}

class ScriptCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir.filePath("fw.bin").toStdString(), std::ios::binary) << std::string(3000, 'x');
        QDir(dir.path()).mkdir("folder");
    }
    ScriptCheck check(const std::string& text) {
        const std::string path = dir.filePath("load.sld").toStdString();
        std::ofstream(path, std::ios::binary) << text;
        return checkScript(path);
    }
    QTemporaryDir dir;
};

TEST_F(ScriptCheckTest, EachRuleOnItsLine) {
    const std::string chain = "_LF fw.bin\n_LA 8000\n_LV 1.0\n";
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
        {"conditional chain is not raw", "_QC \"VER\"\n_LF fw.bin\n_LA 8000\n_AG \"2\" _LV 1.0\n_LD\n", {}},
    };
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
    const std::string path = dir.filePath("load.sld").toStdString();
    std::ofstream(path, std::ios::binary) << "_LF fw.bin\n_LA 8000\n_LV 1.0\n_LD\n";
    const ScriptCheck result = checkScript(path, std::string(380, 'W'));
    ASSERT_EQ(result.findings.size(), 1u) << describe(result.findings);
    EXPECT_EQ(result.findings[0].rule, "header-too-long");
    EXPECT_EQ(result.findings[0].line, 4);
    EXPECT_TRUE(checkScript(path, std::string(370, 'W')).findings.empty()) << "380 bytes and fewer fit";
}

TEST_F(ScriptCheckTest, UnreadableScript) {
    EXPECT_FALSE(checkScript(dir.filePath("none.sld").toStdString()).readable);
}

} // namespace
