#pragma once
// Where a process tree's CPU goes, by phase: `perf record -e cpu-clock` with DWARF call
// chains around a command, then every sample put in the phase of the innermost frame that
// names one (a transcript line written while a block is sent counts as the transcript).
// The tree's root is told from its children by its pid, so that the station's own loop and
// its runs' start-up show apart. Needs perf (scripts/install-deps.sh --bench).

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zarvex::bench {

// The phases, in the order they are printed.
// The last two take what no rule names: in the runs (their start-up, script and probe) and in
// the station itself (its loop, its board).
inline const std::array<const char*, 9> kPhases = {
    "file read",           "write to the port", "drain waits", "event loop pumps",
    "progress and events", "transcript",        "records",     "the runs' start-up, script and probe",
    "the station's loop"};

// A frame's name that decides its sample's phase: the first rule a frame contains wins, and
// frames are looked at from the innermost out.
struct PhaseRule {
    const char* frame;
    int phase;
};

inline const std::vector<PhaseRule>& phaseRules() {
    static const std::vector<PhaseRule> rules = {
        {"Transcript::", 5},
        {"EventsFile::", 4},
        {"RunProgress::", 4},
        {"RunSession::", 4},
        {"EventBus::", 4},
        {"HiddenProgress::", 4},
        {"Progress::", 4},
        {"SlotRunner::readEvents", 4},
        {"UnitPhase::", 4},
        {"LiveStateWriter", 4},
        {"liveSnapshotOf", 4},
        {"StationScreen::", 4},
        {"Station::lines", 4},
        {"Station::lineOf", 4},
        {"writeFileAtomically", 6},
        {"recordJson", 6},
        {"recordObject", 6},
        {"ResultsWriter", 6},
        {"ResultsDatabase", 6},
        {"RunSpool", 6},
        {"summaryJson", 6},
        {"summaryCsv", 6},
        {"Station::writeSummary", 6},
        {"writeJunit", 6},
        {"settleAndRecord", 6},
        {"RunCommand::writeRunningRecord", 6},
        {"RunCommand::writeRecord", 6},
        {"SlotRunner::readRecord", 6},
        {"runRowFromRecord", 6},
        {"Uploader::readBlock", 0},
        {"Uploader::openImage", 0},
        {"fileSha256", 0},
        {"Link::drainSerialBlock", 2},
        {"Link::awaitSent", 2},
        {"Waiter::forPasses", 2},
        {"Waiter::forTime", 2},
        {"Uploader::awaitPromptAfterImage", 2},
        {"Uploader::waitForLoaderPrompt", 2},
        {"QtSerialPort::", 1},
        {"Link::sendBlock", 1},
        {"Uploader::sendBlock", 1},
        {"Uploader::sendNextBlock", 1},
        {"QCoreApplication::processEvents", 3},
        {"QEventDispatcher", 3},
        {"Uploader::transferBlocks", 3},
    };
    return rules;
}

struct CpuSplit {
    bool measured = false;
    std::string problem; // why there is no split
    std::array<long, kPhases.size()> samples{};
    long total = 0;
    double periodS = 0; // the CPU time one sample stands for
    // The innermost frames of the samples no rule named, counted: where the rest goes.
    std::map<std::string, long> unnamed;
};

inline QString perfProgram() {
    return QStandardPaths::findExecutable("perf");
}

// The arguments that put `program args` under perf, writing to `data`; the program's pid goes
// to `pidFile` (a shell that execs it keeps its pid).
inline QStringList perfWrapped(const QString& data, const QString& pidFile, int hz, const QString& program,
                               const QStringList& args) {
    QStringList wrapped{"record",       "-q",
                        "-e",           "cpu-clock",
                        "-F",           QString::number(hz),
                        "--call-graph", "dwarf,16384",
                        "-o",           data,
                        "--",           "/bin/sh",
                        "-c",           "echo $$ > \"$0\"; exec \"$@\"",
                        pidFile,        program};
    return wrapped + args;
}

// Reads the samples perf recorded; `rootPid` is the process the command started as.
inline CpuSplit readCpuSplit(const QString& data, long rootPid, int hz) {
    CpuSplit split;
    QProcess script;
    script.setStandardOutputFile(data + ".txt");
    script.start(perfProgram(), {"script", "-i", data, "-F", "pid,ip,sym", "--no-inline"});
    if (!script.waitForFinished(30 * 60 * 1000) || script.exitCode() != 0) {
        split.problem = "perf script failed: " + script.readAllStandardError().toStdString();
        return split;
    }
    QFile text(data + ".txt");
    if (!text.open(QIODevice::ReadOnly)) {
        split.problem = "perf script wrote nothing";
        return split;
    }
    split.periodS = 1.0 / hz;
    long pid = -1;
    int phase = -1;
    std::string frames; // the first user frames of a sample, for one that no rule names
    int userFrames = 0;
    const auto close = [&] {
        if (pid < 0)
            return;
        const int fallback = pid == rootPid ? 8 : 7;
        ++split.samples[std::size_t(phase >= 0 ? phase : fallback)];
        ++split.total;
        if (phase < 0)
            ++split.unnamed[(pid == rootPid ? "station: " : "run: ") + frames];
        pid = -1;
    };
    // A sample is its pid on a line of its own, then a frame a line (innermost first), then
    // an empty line.
    while (!text.atEnd()) {
        const QByteArray line = text.readLine().trimmed();
        if (line.isEmpty()) {
            close();
            continue;
        }
        if (pid < 0) {
            bool ok = false;
            pid = line.split(' ').front().toLong(&ok);
            phase = -1;
            frames.clear();
            userFrames = 0;
            if (!ok)
                pid = -1;
            continue;
        }
        if (phase >= 0)
            continue;
        // "ADDRESS SYMBOL+OFFSET (DSO)": kernel addresses begin with ffffffff.
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2 && !parts[0].startsWith("ffffffff") && userFrames < 4) {
            QByteArray name = parts[1];
            name.truncate(name.contains('(') ? name.indexOf('(') : name.size());
            frames += (userFrames++ > 0 ? " < " : "") + name.left(48).toStdString();
        }
        for (const PhaseRule& rule : phaseRules())
            if (line.contains(rule.frame)) {
                phase = rule.phase;
                break;
            }
    }
    close();
    split.measured = split.total > 0;
    if (!split.measured)
        split.problem = "no samples";
    return split;
}

// One line a phase: seconds per unit·MiB and the share.
inline void printCpuSplit(const CpuSplit& split, double unitMiB) {
    if (!split.measured) {
        std::printf("  CPU by phase: not measured (%s)\n", split.problem.c_str());
        return;
    }
    std::printf("  CPU by phase (perf, cpu-clock, %ld samples; s per unit·MiB and share):\n", split.total);
    for (std::size_t i = 0; i < kPhases.size(); ++i)
        std::printf("    %-36s %.4f  %5.1f %%\n", kPhases[i],
                    double(split.samples[i]) * split.periodS / unitMiB,
                    100.0 * double(split.samples[i]) / double(split.total));
    std::printf("    %-36s %.4f\n", "all (the profiled run)", double(split.total) * split.periodS / unitMiB);
    std::vector<std::pair<long, std::string>> rest;
    for (const auto& [frames, count] : split.unnamed)
        rest.emplace_back(count, frames);
    std::sort(rest.rbegin(), rest.rend());
    std::printf("  the most frequent samples that no phase names:\n");
    for (std::size_t i = 0; i < rest.size() && i < 12; ++i)
        std::printf("    %5.1f %%  %s\n", 100.0 * double(rest[i].first) / double(split.total),
                    rest[i].second.c_str());
}

} // namespace zarvex::bench
