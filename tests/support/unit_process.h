#pragma once
// zarvex-unit as a child process, for the tests and benchmarks that talk to it over a real
// pseudo-terminal or loopback TCP: started with arguments, its first line read, its JSON log
// at hand, and every wait bounded.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarvex::test {

// A bound against hangs, never a measurement.
inline constexpr int kProcessPatienceMs = 60000;

class UnitProcess {
public:
    // Where the tool's stderr goes: on to the test's own, or into the first line (to read the
    // tool's message about a bad option).
    enum class Stderr { Forwarded, InFirstLine };

    // Starts the tool with `args` (a pseudo-terminal unless they say otherwise) and reads its
    // first line, "PTY <path>" or "TCP <port>". Unless the arguments name a log, the tool logs
    // to a file in a private folder; unless they give a time-out, it gives up after 300 s.
    explicit UnitProcess(QStringList args, Stderr stderrTo = Stderr::Forwarded);
    ~UnitProcess();
    UnitProcess(const UnitProcess&) = delete;
    UnitProcess& operator=(const UnitProcess&) = delete;

    // The tool to run: $ZARVEX_UNIT if set, else the one built with the project (empty if none).
    static QString program();

    // The first line named a link.
    bool started() const { return !where_.empty(); }
    const std::string& firstLine() const { return firstLine_; }
    // The pseudo-terminal's path or the TCP port, as the first line gives it.
    const std::string& where() const { return where_; }
    // The TCP port; 0 on a pseudo-terminal.
    int port() const;
    // The tool's process id while it runs; 0 otherwise.
    qint64 processId() const { return process_.processId(); }

    // The events of the log so far: all of them, or those of one kind ("connect", "line", ...).
    // A whole line of the log that is not one JSON object fails the test.
    std::vector<QJsonObject> events(const QString& kind = {}) const;
    // Polls the log until it holds `count` events of `kind`, calling `meanwhile` (if any) between
    // looks, for instance to pump the loader's event loop. False when `ms` pass first, or the
    // tool has ended without them.
    bool waitForEvents(const QString& kind, std::size_t count, int ms = kProcessPatienceMs,
                       const std::function<void()>& meanwhile = {});
    // Polls until every link the tool took has ended in its log: once the other side has gone,
    // all that it sent is then in the log.
    bool waitForLinksToEnd(int ms = kProcessPatienceMs);

    // The exit status once the tool has ended (-1 when a signal ended it), or nullopt if it is
    // still running after `ms`.
    std::optional<int> waitForExit(int ms = kProcessPatienceMs);
    // Asks the tool to end (SIGTERM), as a user would; it exits with status 0.
    void terminate();
    // Ends the tool whatever it is doing; the destructor does this.
    void stop();

private:
    bool running();

    QTemporaryDir dir_;
    QProcess process_;
    bool launched_ = false;
    QString logPath_;
    std::string firstLine_;
    std::string where_;
};

} // namespace zarvex::test
