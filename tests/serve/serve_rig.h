#pragma once
// What the serve tests share: `zarvex serve` as a child process on a free port, asked over
// HTTP, and a results database with a few known runs and a station reporting live.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace zarvex::test {

struct HttpAnswer {
    int status = 0; // 0: no answer
    std::string body;
    std::string contentType;
    std::string location;
    std::string setCookie;
    QJsonObject json() const;
};

// A GET with the headers given ("Name: value").
HttpAnswer httpGet(int port, const std::string& path, const std::vector<std::string>& headers = {});

class ServeProcess {
public:
    ~ServeProcess();
    // Starts zarvex serve with `args` (a --listen of 127.0.0.1:0 unless `args` has one) and
    // waits for its line; false when it ended first (see status()).
    bool start(const QStringList& args);
    // SIGTERM and the exit status (-1 when it did not end by itself).
    int stop();
    // After start() returned false: its exit status and what it said.
    int status() const { return process_.exitCode(); }
    QString said() const { return said_; }
    int port() const { return port_; }

private:
    QProcess process_;
    QString said_;
    int port_ = 0;
};

// A day `back` days before today (UTC), as 2026-12-12.
std::string dayBefore(int back);

// The runs of the fixture: five runs of four units at two stations.
struct FixtureRun {
    const char* runId;
    const char* station;
    const char* slot;
    const char* unit;
    const char* result;
    const char* errorCode; // null when ok
    int daysBack;
    const char* time;
};
const std::vector<FixtureRun>& fixtureRuns();
inline constexpr const char* kHostileUnit = "<img src=x onerror=alert(1)>";
inline constexpr const char* kFormulaUnit = "=HYPERLINK(\"x\")";
inline constexpr const char* kScriptA = "/line/a.sld";
inline constexpr const char* kShaB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// Fills the database `url` (an SQLite path or a postgresql:// URL) with the fixture: the runs
// (with error codes and records, adding those columns where the tables lack them), their
// loads, and station A reporting live with two slots. `transcript` is written into r1's
// record. False with `error`.
bool fillFixture(const std::string& url, const QString& transcript, std::string& error);

} // namespace zarvex::test
