#pragma once
// One slot of a station: its unit's `zarvex run` as a child process (in a process group
// of its own, so that the terminal's Ctrl-C reaches the station alone), the phase read
// from the run's events file (a file, never a pipe: a station that dies takes no run with it), and in --loop
// the wait for the unit to be taken away and a new one attached. Each unit's files go to OUT/NAME/.

#include "app/station/port_watch.h"
#include "app/station/run_launcher.h"
#include "app/station/station_observer.h"
#include "app/station/station_options.h"
#include "app/station/unit_phase.h"

#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <QProcess>

#include <memory>
#include <string>
#include <vector>

namespace zarvex {

// What every slot of a station shares.
struct SlotSetup {
    QString program; // this program, run as `PROGRAM run ...`
    std::vector<std::string> runArgs;
    QString scriptPath; // absolute
    QString outDir;     // absolute
    bool loop = false;
    // Forks the runs when there is one (see RunLauncher); else, or when it has gone, each run
    // is started as `PROGRAM run ...` by a QProcess.
    RunLauncher* launcher = nullptr;
};

// One unit's run, once it has ended.
struct UnitOutcome {
    int number = 0;     // 1, 2, ... within its slot
    QJsonObject record; // the run's "zarvex.result/1" record, or the station's stand-in
    QString resultPath;
    QString transcriptPath;
    QString stderrPath;
    QString eventsPath;
    std::string runId;    // as written to the results database
    std::string recorded; // written, kept (locally, for a later push) or lost
};

// The arguments of a slot's `zarvex run` after the program: the port, the files into
// `folder`, no progress, and the words the station passes on (never its own options).
QStringList runArguments(const StationSlot& slot, const SlotSetup& setup, const QString& folder);

class SlotRunner : public QObject {
    Q_OBJECT
public:
    enum class State { Queued, Running, AwaitingRemoval, AwaitingUnit, Finished };

    SlotRunner(StationSlot slot, const SlotSetup& setup);
    ~SlotRunner() override;

    const StationSlot& slot() const { return slot_; }
    State state() const { return state_; }
    // Makes the slot's folder; false with the reason.
    bool prepare(std::string& error);
    // Starts the unit's run (the slot must be Queued); `unitDataFd`, when not -1, is the
    // descriptor of the unit-data values the station took for it, which the run inherits and
    // which is closed here once the run has it.
    void start(int unitDataFd = -1);
    // Reads what the run has written and, in --loop, looks at the port.
    void poll();
    // Ctrl-C: no new unit; a run in progress goes on.
    void stopLooping();
    // Passes a signal to the unit's run, if one is in progress.
    void signalRun(int signal);

    SlotPhase phase() const;
    // The load in progress, as its run's events tell it.
    const UnitPhase& unitPhase() const { return phase_; }
    // The error code of the unit in progress the moment it fails, else of the last unit.
    std::string errorCode() const;
    // The last unit's id (its record's unit.id); empty while a unit runs or none is known.
    std::string unitId() const;
    std::vector<UnitOutcome>& outcomes() { return outcomes_; }
    const std::vector<UnitOutcome>& outcomes() const { return outcomes_; }
    int failedUnits() const;

signals:
    // A unit's run has ended; its outcome is outcomes().back().
    void unitEnded(SlotRunner* slot);

private:
    void onFinished(int exitCode, QProcess::ExitStatus status);
    QJsonObject readRecord(int exitCode, QProcess::ExitStatus status) const;
    void numberAfterEarlierFiles();
    void keepEarlierFiles();
    void readEvents();
    void afterRun();
    // Starts the run through the launcher; false when it cannot (the classic start follows).
    bool launch(const QStringList& args, int unitDataFd);
    void onLaunchedEnded(qint64 pid, int exitCode, bool crashed);
    // A run of a launcher that has gone is looked for by its pid.
    void watchOrphan();

    StationSlot slot_;
    const SlotSetup& setup_;
    QString folder_;
    State state_ = State::Queued;
    bool looping_;
    std::unique_ptr<QProcess> process_;
    qint64 launchedPid_ = 0; // the run in progress, when the launcher started it
    QString startedAt_;
    QFile events_;
    QByteArray partialLine_;
    UnitPhase phase_;
    PortWatch watch_;
    std::vector<UnitOutcome> outcomes_;
    int earlierUnits_ = 0; // units whose files an earlier station left in the folder
};

} // namespace zarvex
