#pragma once
// A record left `running`: whether the process that runs it is still there, and the record
// settled as interrupted with process-died when it is not. `zarvex results import` settles
// what it finds (the file rewritten atomically, so that a second import agrees); the station
// settles the record of a run whose end it saw.

#include "app/record/run_record.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <string>

namespace zarvex {

enum class RunLiveness {
    Finished, // the record is not `running`
    Alive,    // its process is there
    Gone,     // its process ended, or the computer restarted since
    Unknown,  // another host's run, or a record that names no process: left alone
};

struct RunningCheck {
    RunLiveness liveness = RunLiveness::Finished;
    std::string why; // said of a run that is not Finished
};

// Whether the process of a `running` record is there, looked at from the process `here`:
// only a run of the same host can be looked at; another boot id, no such pid, its zombie
// or `here` itself under that pid mean it is gone.
RunningCheck checkRunning(const QJsonObject& record, const ProcessEntry& here);

// The record as its dead process would never write it: interrupted, exit code 137, error
// code process-died with `why`, ended at `lastSeen`.
QJsonObject settledRecord(const QJsonObject& record, const std::string& why, const QDateTime& lastSeen);

// The last sign of life of the run whose record is at `path`: the later of the record's and
// its transcript's last change.
QDateTime lastSignOfLife(const QString& path, const QJsonObject& record);

enum class Settlement { NotRunning, Settled, StillRunning };

struct SettleOutcome {
    Settlement settlement = Settlement::NotRunning;
    std::string why; // StillRunning: why it is left alone; Settled: why it died
};

// A `running` record at `path` whose process is gone becomes the settled record, in
// `record` and in its file; one whose process is there, or cannot be looked at, is left
// as it is.
SettleOutcome settleIfGone(const QString& path, QJsonObject& record);

} // namespace zarvex
