#pragma once
// `zarvex station` and `zarvex results` as child processes: started in a folder with their
// arguments and a private data folder (where runs kept back from a server go), stderr read
// as it comes so that a test can wait for a line, every wait bounded.

#include "support/run_folder.h"
#include "support/unit_process.h"

#include "app/record/run_row.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace zarvex::test {

// A station runs several units one after another or waits out a unit's slow replies: a
// bound against hangs, never a measurement.
inline constexpr int kStationPatienceMs = 300000;

class ZarvexProcess {
public:
    // Starts `zarvex <args>` in `workDir`, with XDG_DATA_HOME at `dataHome` when one is given.
    ZarvexProcess(const QString& workDir, const QStringList& args, const QString& dataHome = {});
    ~ZarvexProcess();

    // Reads stderr until it holds `text` `count` times or `ms` pass; false then, or when the
    // process ended without it.
    bool waitForText(const QString& text, int count = 1, int ms = kStationPatienceMs);
    bool waitForEnd(int ms = kStationPatienceMs);
    std::optional<int> exitCode() const;
    QString stdErr() const { return err_; }
    QByteArray stdOut() const { return out_; }
    void signal(int number) const;
    qint64 pid() const { return process_.processId(); }

private:
    void readOutput();

    QProcess process_;
    QString err_;
    QByteArray out_;
};

// The runs in an SQLite results file; a test failure when it cannot be read.
std::vector<RunRow> rowsIn(const QString& sqliteFile);

// Looks at `fact` every 50 ms until it holds (true) or `ms` pass (false).
bool waitUntil(const std::function<bool()>& fact, int ms = kStationPatienceMs);

} // namespace zarvex::test
