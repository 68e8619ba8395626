#pragma once
// The JUnit files of `zarvex run --junit` and `zarvex station --junit` as a test reads them:
// checked against docs/zarvex-junit.xsd with xmllint (Debian: libxml2-utils), and their
// testcases read back.

#include <QString>

#include <optional>
#include <vector>

namespace zarvex::test {

struct JunitCase {
    QString name;
    QString failureType; // empty: the testcase passed
    QString failureMessage;
    QString failureText;
    QString systemOut;
};

struct JunitFile {
    int suites = 0;
    int tests = -1; // of the testsuite
    int failures = -1;
    std::vector<JunitCase> cases;
};

// What `xmllint --schema docs/zarvex-junit.xsd` says against the file; empty when it is valid.
QString junitSchemaProblems(const QString& path);

// The file's testsuite and testcases; nullopt when it is no well-formed XML.
std::optional<JunitFile> readJunit(const QString& path);

} // namespace zarvex::test
