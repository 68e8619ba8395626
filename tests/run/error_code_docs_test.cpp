// The error codes as users meet them: each id distinct and read back as its code, the
// README's table and the entries of zarvex(1) naming exactly the codes of the code's table,
// and every code that the help texts, the manual and the JUnit schema give as an example
// one that exists, so that a code can neither go undocumented nor be documented wrongly.

#include "events/error_code.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace zarvex;

namespace {

std::string sourceFile(const std::string& path) {
    std::ifstream in(std::string(ZARVEX_SOURCE_DIR) + "/" + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> codeIds() {
    std::set<std::string> ids;
    for (const ErrorCode code : allErrorCodes())
        ids.insert(std::string(errorCodeId(code)));
    return ids;
}

// The first group of every match of `pattern` in `text`, once each.
std::set<std::string> matches(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    return found;
}

// The rows of the README's table of error codes, from its heading row to the first line
// that is no row.
std::set<std::string> readmeTable(const std::string& readme) {
    const std::string heading = "| `error_code` | exit | what failed |";
    const auto start = readme.find(heading);
    if (start == std::string::npos)
        return {};
    auto end = readme.find("\n\n", start);
    return matches(readme.substr(start, end - start), "\\n\\| `([a-z0-9-]+)` \\|");
}

// The entries of the manual page's section of error codes: `*id* (exit)` at a line's start.
std::set<std::string> manualEntries(const std::string& manual) {
    const auto start = manual.find("## Error codes");
    const auto end = manual.find("\n# ", start);
    if (start == std::string::npos)
        return {};
    return matches(manual.substr(start, end - start), "\\n\\*([a-z0-9-]+)\\* \\(");
}

TEST(ErrorCodes, EachIdIsDistinctAndReadsBack) {
    std::set<std::string_view> ids;
    for (const ErrorCode code : allErrorCodes()) {
        const std::string_view id = errorCodeId(code);
        EXPECT_TRUE(ids.insert(id).second) << id << " is given twice";
        EXPECT_EQ(errorCodeFromId(id), code) << id;
    }
    EXPECT_FALSE(errorCodeFromId("Error!"));
}

TEST(ErrorCodes, TheReadmeAndTheManualPageListExactlyTheCodesTable) {
    const std::set<std::string> ids = codeIds();
    EXPECT_EQ(readmeTable(sourceFile("README.md")), ids) << "the README's table of error codes";
    EXPECT_EQ(manualEntries(sourceFile("packaging/man/zarvex.1.scd")), ids) << "zarvex(1), Error codes";
}

// The examples that the station's texts and the JUnit schema give: a slot "failing, CODE",
// a unit "failed CODE: ...", and "such as CODE or CODE".
TEST(ErrorCodes, EveryCodeGivenAsAnExampleExists) {
    const std::set<std::string> ids = codeIds();
    const std::vector<std::string> files = {"README.md", "packaging/man/zarvex.1.scd",
                                            "src/app/station/station_usage.cpp", "src/app/run/run_usage.cpp",
                                            "docs/zarvex-junit.xsd"};
    const std::vector<std::string> patterns = {"failing, ([a-z0-9-]+)", "failed ([a-z0-9]+-[a-z0-9-]+)",
                                               "code, such as ([a-z0-9-]+)",
                                               "code, such as [a-z0-9-]+ or ([a-z0-9-]+)"};
    int examples = 0;
    for (const std::string& file : files) {
        const std::string text = sourceFile(file);
        ASSERT_FALSE(text.empty()) << file;
        for (const std::string& pattern : patterns)
            for (const std::string& id : matches(text, pattern)) {
                ++examples;
                EXPECT_TRUE(ids.count(id)) << file << ": '" << id << "' is no error code";
            }
    }
    EXPECT_GT(examples, 0) << "the patterns no longer find the examples";
}

} // namespace
