#pragma once
// `zarvex run` as a child process against zarvex-unit: a private folder with the script
// and its image, the command started with its arguments, and its exit status, JSON
// record and stderr read back once it has ended.

#include "support/run_folder.h"
#include "support/unit_process.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarvex::test {

class ZarvexRun {
public:
    // Starts `zarvex run` in `workDir` with `args`; stdout and stderr are kept apart. The
    // descriptor `inherited`, when not -1, stays open in the run (as a station's hand-over).
    ZarvexRun(const QString& workDir, const QStringList& args, int inherited = -1);
    ~ZarvexRun();

    bool waitForEnd(int ms = kProcessPatienceMs);
    // The exit status; nullopt while running or after a crash.
    std::optional<int> exitCode() const;
    QString stdErr() const { return err_; }
    QByteArray stdOut() const { return out_; }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    QString err_;
    QByteArray out_;
};

// The lines of an --events file, each as its JSON object; a line that is not one object
// comes back as an empty object.
std::vector<QJsonObject> readEvents(const QString& path);

} // namespace zarvex::test
