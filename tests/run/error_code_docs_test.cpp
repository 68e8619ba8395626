// The error codes as users meet them: each id distinct and read back as its code, and
// each listed in the README and in zarvex(1), so that a code added to the table cannot go
// undocumented.

#include "events/error_code.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

using namespace zarvex;

namespace {

std::string sourceFile(const std::string& path) {
    std::ifstream in(std::string(ZARVEX_SOURCE_DIR) + "/" + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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

TEST(ErrorCodes, EachIdIsListedInTheReadmeAndTheManualPage) {
    const std::string readme = sourceFile("README.md");
    const std::string manual = sourceFile("packaging/man/zarvex.1.scd");
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(manual.empty());
    for (const ErrorCode code : allErrorCodes()) {
        const std::string id(errorCodeId(code));
        EXPECT_NE(readme.find("\n| `" + id + "` |"), std::string::npos)
            << id << ": a row of the README's table";
        EXPECT_NE(manual.find("*" + id + "* ("), std::string::npos) << id << ": an entry of zarvex(1)";
    }
}

} // namespace
