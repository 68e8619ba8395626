#pragma once
// The station's runs without a program start each. `zarvex station` forks a launcher at its
// very start, before it has a thread or an event loop; the launcher forks every unit's run
// from itself. A run is then a process of its own as before (its own process group, stdin
// and stdout /dev/null, stderr into its file, no pipe to the station), but it finds its
// libraries loaded and relocated: starting it costs a fork, not the load of some fifty
// libraries, which cost more CPU than the whole load of a 1 MiB image.
//
// The launcher answers each start with the run's pid and later says how the run ended. A
// station that dies closes the launcher's socket: the launcher ends at once and its runs go
// on to finish their records. A launcher that is gone (killed) leaves the station its
// classic start, a QProcess running the program, and the runs it had started are watched by
// their pids.

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

namespace zarvex {

// What a forked run executes: the program's own entry with `argv` as `PROGRAM run ...` would
// get it; the run's exit status.
using RunEntry = int (*)(int& argc, char** argv);

class RunLauncher : public QObject {
    Q_OBJECT
public:
    // Forks the launcher; to be called while the process has one thread and no
    // QCoreApplication. Null when it cannot be made (the station then starts its runs
    // itself). The launcher is this process's from then on: see current().
    static RunLauncher* forkLauncher(RunEntry entry);
    // The launcher this process forked, if any.
    static RunLauncher* current();

    ~RunLauncher() override;

    bool alive() const { return fd_ >= 0; }
    // Starts `PROGRAM args...` as a run with its stderr in `stderrPath`; its pid, or nullopt
    // with the reason in `error` (the launcher may then be gone: see alive()). `passFd`, when
    // not -1, goes to the run as its own descriptor, and the value after `--unit-data-fd` in
    // `args` becomes that descriptor's number in the run; the caller keeps (and closes) its own.
    std::optional<qint64> start(const QStringList& args, const QString& stderrPath, QString& error,
                                int passFd = -1);

signals:
    // A run this launcher started has ended: its exit status, or the signal that ended it.
    void ended(qint64 pid, int exitCode, bool crashed);

private:
    explicit RunLauncher(int fd);
    void watch();
    void readMessages();
    // Takes one message from the launcher; false when the launcher has gone.
    bool receive(QByteArray& message, int timeoutMs);
    void take(const QByteArray& message);
    void lose();

    int fd_ = -1;
    qint64 pid_ = 0;                     // the launcher's
    QPointer<QSocketNotifier> notifier_; // the application's, so that it goes with the event loop
    std::deque<QByteArray> pending_;     // ends read while a start waited for its answer
};

} // namespace zarvex
