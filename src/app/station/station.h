#pragma once
// One station: its slots' runs started and followed, each ended unit recorded in the
// results database and its folder, the summaries and the JUnit report written, Ctrl-C and
// Stop taken in two steps. What it shows goes to a StationObserver: the terminal's rows
// (`zarvex station`) or the board window (`zarvex station --window`, in zarvex-windows).

#include "app/common/bundle_entry.h"
#include "app/record/results_target.h"
#include "app/record/results_writer.h"
#include "app/station/live_state.h"
#include "app/station/slot_runner.h"
#include "app/station/station_observer.h"
#include "app/station/station_options.h"
#include "app/station/station_signals.h"
#include "app/station/station_summary.h"
#include "app/station/station_unit_data.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileInfo;

namespace zarvex {

class Station : public QObject {
public:
    // `runProgram` is `zarvex`, which each unit's run is started as (`zarvex run ...`).
    Station(StationOptions options, QString runProgram, StationObserver& board);

    // Runs the station to its end; the exit status (see stationCommand). Needs a
    // QCoreApplication; the event loop turns while it runs.
    int execute();
    // False when the station stopped before its first unit (a usage fault, a refused bundle).
    bool prepared() const { return prepared_; }
    // Ctrl-C or the Stop button: the first lets the units in progress finish and starts no
    // more; the second stops them all.
    void stop();
    // Stop pressed twice: every run in progress is stopped now.
    void stopAll();

private:
    std::string prepare();
    std::string checkBundle(const QFileInfo& script);
    std::string prepareResults();
    std::vector<std::string> scriptPools() const;
    void importEarlierRuns();
    void keepEarlierSummary();
    void tick();
    void startQueued();
    void onUnitEnded(SlotRunner* slot);
    void takeRecordOutcomes();
    void onSignal(int signal);
    SlotLine lineOf(const SlotRunner& slot) const;
    std::vector<SlotLine> lines() const;
    bool allFinished() const;
    void writeSummary();
    void writeJunit();
    int finish();

    StationOptions o_;
    QString runProgram_;
    StationObserver& board_;
    SlotSetup setup_;
    std::optional<ResultsTarget> results_;
    std::unique_ptr<ResultsWriter> writer_;
    bool spoolSaid_ = false;  // the switch to the spool is said once, not once a unit
    bool summaryDue_ = false; // a unit ended or was recorded since the summaries were written
    QElapsedTimer summaryWritten_;
    StationFacts facts_;
    Slots slots_;
    std::optional<BundleEntry> bundle_;
    std::unique_ptr<LiveStateWriter> live_;     // the station's state for the line's page
    std::unique_ptr<StationUnitData> unitData_; // the values its units are handed
    std::unique_ptr<StationSignals> signals_ = std::make_unique<StationSignals>();
    QEventLoop loop_;
    QTimer timer_;
    int interrupts_ = 0;
    bool stoppingAll_ = false;
    bool bundleRefused_ = false;
    bool prepared_ = false;
};

} // namespace zarvex
