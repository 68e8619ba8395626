// `zarvex check` on LoaderDefault.ini: files against the findings they bring and the
// values the positions get, read under the program's own line rules.

#include "app/settings/settings_check.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace zarvex;

namespace {

// The demo file's 27 lines with labels, each as "Label=value".
std::vector<std::string> goodLines() {
    // Position n sits at index n-1, so index 0 is position 1, index 5 is position 6 and index 7 is
    // position 8. Every other label keeps an empty value.
    std::vector<std::string> lines;
    for (int n = 1; n <= 27; ++n)
        lines.push_back(std::string(settingLabel(n)) + "=");
    lines[0] = "ComPort=COM1";
    lines[1] = "BaudRate=38400";
    lines[7] = "RunMode=manual";
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text = "; settings\n[Serial line]\n";
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The expected findings are compared pairwise, in the order checkSettings reports them.
struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, int>> findings; // rule, line in the file
};

// One file path is rewritten for each case, and every finding's rule and line must match in order.
TEST(SettingsCheck, FindingsOfEachRule) {
    QTemporaryDir dir;
    // The file sits in the same directory as LoaderDefault.ini. With it present,
    // AutoScript=there.sld draws no finding, while gone.sld is never created.
    std::ofstream(dir.filePath("there.sld").toStdString()) << "_FI\n";
    // `with` replaces one position in place, while `inserted` pushes every later line down by one
    // file line.
    auto with = [](int index, const std::string& line) {
        auto lines = goodLines();
        lines[std::size_t(index)] = line;
        return joined(lines);
    };
    auto inserted = [](int index, const std::string& line) {
        auto lines = goodLines();
        lines.insert(lines.begin() + index, line);
        return joined(lines);
    };
    const std::vector<Case> cases = {
        {"clean", joined(goodLines()), {}},
        {"baud rate refused", with(1, "BaudRate=300"), {{"invalid-baud-rate", 4}}},
        {"COM without a number", with(0, "ComPort=COM"), {{"invalid-com-port", 3}}},
        {"COM port number too large for a port",
         with(0, "ComPort=COM99999999999"),
         {{"invalid-com-port", 3}}},
        {"run mode measured as the reader takes it, blanks dropped",
         with(7, "RunMode=  A U T O M A T I C           "),
         {}},
        {"data bits refused", with(2, "DataBits=9"), {{"invalid-value", 5}}},
        {"automatic script missing", with(5, "AutoScript=gone.sld"), {{"missing-auto-script", 8}}},
        {"automatic script there", with(5, "AutoScript=there.sld"), {}},
        {"label of another position", with(0, "BaudRate=COM1"), {{"label-mismatch", 3}}},
        {"indented comment",
         inserted(3, " ; stop bits next"),
         {{"indented-comment", 6}, {"label-mismatch", 7}}},
        {"line left out",
         joined([] {
             auto lines = goodLines();
             lines.erase(lines.begin() + 2);
             return lines;
         }()),
         {{"label-mismatch", 5}, {"line-count", 28}}},
        {"value too long", with(18, "LoaderCommand=" + std::string(18, 'L')), {{"value-too-long", 21}}},
        {"too few lines", "ComPort=COM1\nBaudRate=38400\n", {{"line-count", 2}}},
        {"too many lines", joined(goodLines()) + "a=\nb=\nc=\n", {{"line-count", 32}}},
    };
    // Binary mode writes "\n" unchanged, so the line numbers in each case match the text as built.
    for (const Case& c : cases) {
        const std::string path = dir.filePath("LoaderDefault.ini").toStdString();
        std::ofstream(path, std::ios::binary) << c.text;
        const SettingsCheck result = checkSettings(path);
        // `all` gathers every reported finding so that a failing assertion prints the whole list.
        ASSERT_TRUE(result.readable) << c.name;
        std::ostringstream all;
        for (const Finding& f : result.findings)
            all << f.rule << " " << f.line << " " << f.message << "\n";
        // The count is asserted before the loop so the index loop never reads past the reported
        // findings.
        ASSERT_EQ(result.findings.size(), c.findings.size()) << c.name << "\n" << all.str();
        for (std::size_t i = 0; i < c.findings.size(); ++i) {
            EXPECT_EQ(result.findings[i].rule, c.findings[i].first) << c.name << "\n" << all.str();
            EXPECT_EQ(result.findings[i].line, c.findings[i].second) << c.name << "\n" << all.str();
        }
    }
}

// A missing automatic script stops the automatic run, which the run mode after it turns on.
TEST(SettingsCheck, MissingAutoScriptIsAnErrorOnlyWhenTheRunIsAutomatic) {
    // The run mode at index 7 comes after the script at index 5. Only its value decides the
    // severity of the single finding.
    QTemporaryDir dir;
    const std::string path = dir.filePath("LoaderDefault.ini").toStdString();
    // " auto matic" and "AUTOMATIC" both count as automatic, so blanks and letter case do not
    // change the outcome in these cases.
    const std::vector<std::pair<std::string, Severity>> modes = {
        {"manual", Severity::Warning}, {"AUTOMATIC", Severity::Error}, {" auto matic", Severity::Error}};
    for (const auto& [mode, severity] : modes) {
        auto lines = goodLines();
        lines[5] = "AutoScript=gone.sld";
        lines[7] = "RunMode=" + mode;
        std::ofstream(path, std::ios::binary) << joined(lines);
        const SettingsCheck result = checkSettings(path);
        ASSERT_EQ(result.findings.size(), 1u) << mode;
        EXPECT_EQ(result.findings[0].rule, "missing-auto-script") << mode;
        EXPECT_EQ(result.findings[0].severity, severity) << mode;
    }
}

// CRLF endings, a blank line, an indented header and a line without '=' are all read under the
// program's own line rules.
TEST(SettingsCheck, ListsTheValueOfEachPosition) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("LoaderDefault.ini").toStdString();
    std::ofstream(path, std::ios::binary) << "[x]\r\nComPort=COM3\r\n\r\n [y]\r\nBaud 38400\r\n";
    const SettingsCheck result = checkSettings(path);
    EXPECT_EQ(result.positions[0].line, 2);
    EXPECT_EQ(result.positions[0].value, "COM3");
    EXPECT_EQ(result.positions[1].line, 4); // the indented header takes position 2
    // The indented header holds a position but gives it no value.
    EXPECT_EQ(result.positions[1].value, std::nullopt);
    EXPECT_EQ(result.positions[2].line, 5);
    EXPECT_EQ(result.positions[3].line, 0);
}

} // namespace
