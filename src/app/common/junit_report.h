#pragma once
// JUnit XML for CI servers, built from run records ("zarvex.result/1"), so that `zarvex run
// --junit` and `zarvex station --junit` say the same thing about a run. docs/zarvex-junit.xsd
// describes what is written: one <testsuites> holding one <testsuite>.
//
// A run: a testcase a load (failing when the load did not end ok) and the testcase "run",
// which fails when the run failed and no failed load carries its error code (no unit, a
// refused script, an unexpected number of loads, a failure outside a load). A station: a
// testcase a unit, failing when that unit's run failed. A failure's type is the error code
// (or the result when the record has none), its message the record's message; system-out
// holds the transcript's path.

#include <QJsonObject>

#include <string>
#include <vector>

namespace zarvex {

// The XML of `zarvex run --junit`.
std::string runJunit(const QJsonObject& record);

// One unit of a station.
struct JunitUnit {
    std::string name; // the testcase: the slot's name, with the unit's number in --loop
    std::string port;
    QJsonObject record;
    std::string transcriptPath; // empty: none
};

struct JunitStation {
    std::string name;
    std::string scriptPath;
    std::string startedAt; // ISO 8601 in UTC
    double seconds = 0;    // how long the station has run
};

// The XML of `zarvex station --junit`.
std::string stationJunit(const JunitStation& station, const std::vector<JunitUnit>& units);

// Writes `xml` to `path` whole or not at all, as records are; false with the reason.
bool writeJunitFile(const std::string& path, const std::string& xml, std::string& error);

} // namespace zarvex
