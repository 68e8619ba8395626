// `zarvex station` at scale: 16 slots against 16 zarvex-units on pseudo-terminals at an
// emulated 115200 baud, and 64 slots at an emulated 921600 baud (--waits prompt, and fixed
// beside it), 1 MiB each, all at once.
// Printed: each unit's rate as the unit measured it against the line rate (min and median;
// goal 0.97 or more), whether every image arrived intact, and the CPU the station used
// (itself and its runs) in all, per unit and per MiB, beside the wall time. Then 64 `sim`
// slots (the unit model in process), in virtual time and at the real pace: the station's
// wall time against that of one such run alone.
//
// `--pty-only` runs the pseudo-terminal cases alone, `--fast-only` the 64 slots at 921600
// alone, `--sim-only` the simulated ones.
//
// `--goals` measures the station against its goals at 921600 with --waits prompt and prints
// PASS or MISS for each: 64 slots at most 0.05 s of the station's CPU (itself and its runs, the
// units excluded) per unit·MiB; 128 slots every image intact and every unit at 0.97 of the
// line rate or more; the station's RSS grows by 1 MB a slot at most (its peak at 128 slots
// against 64) and no slot process passes 15 MB. Then, where perf is installed, a third run of
// 64 slots under perf splits the CPU by phase (file read, write to the port, drain waits, ...).
// `--profile` runs that third one alone.

#include "cpu_split.h"
#include "support/unit_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using zarvex::test::UnitProcess;

namespace {

constexpr int kSimSlots = 64;
constexpr int kBaud = 115200;
constexpr int kImageBytes = 1024 * 1024;
constexpr int kSmallImageBytes = 16 * 1024; // for the simulated unit at the real pace
constexpr int kPatienceMs = 30 * 60 * 1000; // a bound against hangs, never a measurement

double cpuSecondsOfChildren() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void writeFiles(const QTemporaryDir& dir) {
    QByteArray image(kImageBytes, '\0');
    for (int i = 0; i < kImageBytes; ++i)
        image[i] = char((i * 37 + 11) & 0xFF);
    QFile file(dir.filePath("image.bin"));
    file.open(QIODevice::WriteOnly);
    file.write(image);
    QFile script(dir.filePath("load.sld"));
    script.open(QIODevice::WriteOnly);
    script.write("_LF image.bin\n_LA 8000\n_LV 1.0\n_LD\n");
    QFile small(dir.filePath("small.bin"));
    small.open(QIODevice::WriteOnly);
    small.write(image.left(kSmallImageBytes));
    QFile smallScript(dir.filePath("small.sld"));
    smallScript.open(QIODevice::WriteOnly);
    smallScript.write("_LF small.bin\n_LA 8000\n_LV 1.0\n_LD\n");
}

// The CPU seconds a running process has used itself (not its children), from /proc.
double ownCpuSeconds(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // After the command's name in parentheses: fields 3 on; utime and stime are 14 and 15.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"); -1 when the process is gone.
long statusKb(qint64 pid, const char* field) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').front().toLong();
    return -1;
}

// The memory of a station and its slot processes, sampled while it runs.
struct MemoryPeaks {
    long stationKb = 0;               // the station process's own peak RSS
    long slotKb = 0;                  // the largest peak RSS of any slot process
    std::map<qint64, long> slotPeaks; // each slot process's peak as last seen

    void sample(qint64 stationPid, bool withSlots) {
        stationKb = std::max(stationKb, statusKb(stationPid, "VmHWM"));
        if (!withSlots)
            return;
        // The runs are the station's children, or its launcher's (whose own size counts too).
        std::vector<qint64> parents{stationPid};
        for (std::size_t i = 0; i < parents.size(); ++i) {
            QFile children(QString("/proc/%1/task/%1/children").arg(parents[i]));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& pid : children.readAll().split(' '))
                if (const long child = pid.trimmed().toLong(); child > 0) {
                    slotPeaks[child] = std::max(slotPeaks[child], statusKb(child, "VmHWM"));
                    if (i == 0)
                        parents.push_back(child);
                }
        }
        for (const auto& [pid, kb] : slotPeaks)
            slotKb = std::max(slotKb, kb);
    }
};

// Runs the station; its exit status, or -1. `ownS`: the station process alone, as last seen.
// `perfData`: the station runs under perf, which writes there (and the station's pid beside it).
int runStation(const QTemporaryDir& dir, const QString& out, const QStringList& slotArgs, double& wallS,
               double& cpuS, double& ownS, const QString& script = "load.sld", int baud = kBaud,
               const QString& waits = "fixed", MemoryPeaks* memory = nullptr, const QString& perfData = {},
               int perfHz = 0) {
    QProcess station;
    station.setWorkingDirectory(dir.path());
    // The station's screen goes to a file, shown when the station fails.
    const QString screen = dir.filePath(out + "-screen.txt");
    station.setStandardErrorFile(screen);
    const double cpuBefore = cpuSecondsOfChildren();
    QElapsedTimer wall;
    wall.start();
    const QStringList args =
        QStringList{"station", script, "-b", QString::number(baud), "--out", out, "--waits", waits} +
        slotArgs;
    if (perfData.isEmpty())
        station.start(ZARVEX_PATH, args);
    else
        station.start(zarvex::bench::perfProgram(),
                      zarvex::bench::perfWrapped(perfData, perfData + ".pid", perfHz, ZARVEX_PATH, args));
    QElapsedTimer sampled;
    sampled.start();
    while (station.state() != QProcess::NotRunning && wall.elapsed() < kPatienceMs) {
        const double own = ownCpuSeconds(station.processId());
        ownS = own >= 0 ? own : ownS;
        // The slot processes are looked at twice a second: their peaks only grow.
        if (memory) {
            memory->sample(station.processId(), sampled.elapsed() >= 500);
            if (sampled.elapsed() >= 500)
                sampled.restart();
        }
        station.waitForFinished(50);
    }
    wallS = double(wall.elapsed()) / 1000.0;
    cpuS = cpuSecondsOfChildren() - cpuBefore; // the station and the runs it waited for
    const int status = station.state() != QProcess::NotRunning        ? -1
                       : station.exitStatus() == QProcess::NormalExit ? station.exitCode()
                                                                      : -1;
    if (status != 0) {
        QFile said(screen);
        said.open(QIODevice::ReadOnly);
        const QByteArray text = said.readAll();
        std::fprintf(stderr, "the station's screen:\n%s\n", text.right(4000).constData());
        // A unit that failed early is above that tail: its lines are shown on their own.
        for (const QByteArray& line : text.split('\n'))
            if (line.contains(" /dev/") && !line.contains(" ok "))
                std::fprintf(stderr, "not ok: %s\n", line.constData());
    }
    return status;
}

struct SimRun {
    double wallS = -1; // -1: the run failed
    double cpuS = 0;
};

// One `zarvex run` of `script` against the simulated unit on `port`.
SimRun singleSimRun(const QTemporaryDir& dir, const QString& script, const QString& port) {
    QProcess run;
    run.setWorkingDirectory(dir.path());
    const double cpuBefore = cpuSecondsOfChildren();
    QElapsedTimer wall;
    wall.start();
    run.start(ZARVEX_PATH, QStringList{"run", script, "--port", port, "-b", QString::number(kBaud), "-q",
                                       "--progress", "none"});
    if (!run.waitForFinished(kPatienceMs) || run.exitCode() != 0)
        return {};
    return {double(wall.elapsed()) / 1000.0, cpuSecondsOfChildren() - cpuBefore};
}

// 64 slots on `port` against one run alone. With the unit model in virtual time a run is
// mostly process start-up, so the cores bound the station: its floor is the CPU of the
// runs spread over them. At the real pace the runs wait on the line and overlap.
bool benchSimSlots(const QTemporaryDir& dir, const char* what, const QString& script, const QString& port) {
    const SimRun single = singleSimRun(dir, script, port);
    QStringList slotArgs;
    for (int i = 0; i < kSimSlots; ++i)
        slotArgs << "--slot" << QString("m%1=%2").arg(i + 1, 2, 10, QChar('0')).arg(port);
    double wallS = 0;
    double cpuS = 0;
    double ownS = 0;
    const int status = runStation(dir, "out-" + port.section(',', -1), slotArgs, wallS, cpuS, ownS, script);
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("%d sim slots, %s: exit %d, %.2f s wall; one run alone %.2f s wall, %.3f s CPU; "
                "ratio %.2f\n",
                kSimSlots, what, status, wallS, single.wallS, single.cpuS,
                single.wallS > 0 ? wallS / single.wallS : 0.0);
    std::printf("  CPU %.3f s per unit (the station itself %.3f s per unit); the %ld cores' floor, "
                "64 runs' CPU / cores: %.2f s\n",
                cpuS / kSimSlots, ownS / kSimSlots, cores, cpuS / double(cores));
    return status == 0 && single.wallS > 0;
}

int benchBothSimSlots(const QTemporaryDir& dir) {
    const bool virtualOk = benchSimSlots(dir, "virtual time, 1 MiB", "load.sld", "sim:loader-mode");
    const bool realOk = benchSimSlots(dir, "real pace, 16 KiB", "small.sld", "sim:loader-mode,realtime");
    return virtualOk && realOk ? 0 : 1;
}

// What one station of pseudo-terminal slots measured.
struct PtyFigures {
    int units = 0;
    int status = -1;
    int intact = 0;
    double minRatio = 0;
    double medianRatio = 0;
    double cpuS = 0;    // the station and its runs
    double ownS = 0;    // the station process alone
    double unitsS = -1; // the emulated units' own CPU (-1: not read)
    double wallS = 0;
    MemoryPeaks memory;

    bool ok() const { return status == 0 && intact == units; }
    double perUnitMiB() const { return cpuS / (double(units) * kImageBytes / (1024.0 * 1024.0)); }
};

// `unitCount` units on pseudo-terminals at `baud`, all at once. Under perf when `perfData` is given.
PtyFigures benchPtySlots(const QTemporaryDir& dir, int unitCount, int baud, const QString& waits = "fixed",
                         const QString& perfData = {}, int perfHz = 0) {
    PtyFigures f;
    f.units = unitCount;
    std::vector<std::unique_ptr<UnitProcess>> units;
    QStringList slotArgs;
    for (int i = 0; i < unitCount; ++i) {
        units.push_back(std::make_unique<UnitProcess>(
            QStringList{"--pty", "--loader-mode", "--baud", QString::number(baud), "--timeout", "1800"}));
        if (!units.back()->started()) {
            std::fprintf(stderr, "zarvex-unit did not start\n");
            return f;
        }
        slotArgs << "--slot"
                 << QString("s%1=%2")
                        .arg(i + 1, unitCount > 99 ? 3 : 2, 10, QChar('0'))
                        .arg(units.back()->where().c_str());
    }
    f.status = runStation(
        dir,
        QString("out-%1x%2-%3%4").arg(unitCount).arg(baud).arg(waits).arg(perfData.isEmpty() ? "" : "-perf"),
        slotArgs, f.wallS, f.cpuS, f.ownS, "load.sld", baud, waits, &f.memory, perfData, perfHz);
    // The units outlive the station (they wait for their time-out): their CPU is read here.
    f.unitsS = 0;
    for (const auto& unit : units)
        if (const double own = ownCpuSeconds(unit->processId()); own >= 0)
            f.unitsS += own;
    std::vector<double> ratios;
    for (const auto& unit : units) {
        const auto images = unit->events("image");
        if (images.empty())
            continue;
        ratios.push_back(images[0].value("bytes_per_second").toDouble() / (baud / 10.0));
        f.intact += images[0].value("verdict").toString() == "ok" ? 1 : 0;
    }
    std::sort(ratios.begin(), ratios.end());
    // A unit that got no image counts as rate 0.
    if (!ratios.empty() && int(ratios.size()) == unitCount) {
        f.minRatio = ratios.front();
        f.medianRatio = ratios[ratios.size() / 2];
    } else if (!ratios.empty()) {
        f.medianRatio = ratios[ratios.size() / 2];
    }
    const double mib = double(kImageBytes) * unitCount / (1024.0 * 1024.0);
    std::printf(
        "station of %d slots, %d baud, %d bytes each, --waits %s%s: exit %d, %d of %d images intact\n",
        unitCount, baud, kImageBytes, qPrintable(waits), perfData.isEmpty() ? "" : " (under perf)", f.status,
        f.intact, unitCount);
    std::printf("  unit rate / line rate (%d B/s): min %.3f, median %.3f (goal >= 0.97)%s\n", baud / 10,
                f.minRatio, f.medianRatio,
                int(ratios.size()) == unitCount ? "" : " (some units got no image)");
    std::printf(
        "  station CPU (itself and its runs): %.2f s in %.1f s wall, %.3f s per unit, %.3f s per MiB, "
        "%.1f %% of one core per unit\n",
        f.cpuS, f.wallS, f.cpuS / unitCount, f.cpuS / mib, 100.0 * f.cpuS / unitCount / f.wallS);
    std::printf("  of that the station process itself: %.2f s, %.3f s per unit\n", f.ownS,
                f.ownS / unitCount);
    std::printf("  the emulated units (zarvex-unit) beside it: %.2f s, %.3f s per unit, %.1f %% of one core "
                "per unit\n",
                f.unitsS, f.unitsS / unitCount, 100.0 * f.unitsS / unitCount / f.wallS);
    std::printf("  peak RSS: the station %.1f MB, the largest slot process %.1f MB\n",
                f.memory.stationKb / 1024.0, f.memory.slotKb / 1024.0);
    return f;
}

const char* verdict(bool met) {
    return met ? "PASS" : "MISS";
}

// 64 slots under perf: the station's CPU by phase.
void profileSlots(const QTemporaryDir& dir) {
    if (zarvex::bench::perfProgram().isEmpty()) {
        std::printf("CPU by phase: perf is not installed (scripts/install-deps.sh --bench)\n");
        return;
    }
    constexpr int kHz = 500;
    const QString data = dir.filePath("station.perf");
    const PtyFigures f = benchPtySlots(dir, 64, 921600, "prompt", data, kHz);
    QFile pidFile(data + ".pid");
    pidFile.open(QIODevice::ReadOnly);
    const long stationPid = pidFile.readAll().trimmed().toLong();
    const auto split = zarvex::bench::readCpuSplit(data, stationPid, kHz);
    zarvex::bench::printCpuSplit(split, double(f.units) * kImageBytes / (1024.0 * 1024.0));
}

// The goals at 921600 with --waits prompt, each PASS or MISS.
int benchGoals(const QTemporaryDir& dir) {
    const PtyFigures at64 = benchPtySlots(dir, 64, 921600, "prompt");
    const PtyFigures at128 = benchPtySlots(dir, 128, 921600, "prompt");
    const double cpu = at64.perUnitMiB();
    const bool cpuMet = at64.ok() && cpu <= 0.05;
    const bool rateMet = at128.ok() && at128.minRatio >= 0.97;
    const double growthMb = double(at128.memory.stationKb - at64.memory.stationKb) / 1024.0 / 64.0;
    const double slotMb = std::max(at64.memory.slotKb, at128.memory.slotKb) / 1024.0;
    std::printf("goals (921600 baud, 1 MiB a unit, --waits prompt):\n");
    std::printf("  %s the station's CPU at 64 slots: %.3f s per unit·MiB (goal <= 0.05; %d of 64 intact)\n",
                verdict(cpuMet), cpu, at64.intact);
    std::printf(
        "  %s 128 slots: %d of 128 intact, unit rate / line rate min %.3f, median %.3f (goal >= 0.97)\n",
        verdict(rateMet), at128.intact, at128.minRatio, at128.medianRatio);
    std::printf(
        "  %s the station's RSS grows %.2f MB a slot (peak %.1f MB at 64, %.1f MB at 128; goal <= 1)\n",
        verdict(growthMb <= 1.0), growthMb, at64.memory.stationKb / 1024.0, at128.memory.stationKb / 1024.0);
    std::printf("  %s the largest slot process: %.1f MB (goal <= 15)\n", verdict(slotMb <= 15.0), slotMb);
    profileSlots(dir);
    return cpuMet && rateMet && growthMb <= 1.0 && slotMb <= 15.0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    writeFiles(dir);
    if (app.arguments().contains("--sim-only"))
        return benchBothSimSlots(dir);
    if (app.arguments().contains("--goals"))
        return benchGoals(dir);
    if (app.arguments().contains("--profile")) {
        profileSlots(dir);
        return 0;
    }
    // At 921600 the waiting on the unit is what keeps the cores free; the fixed waits (the
    // classic, every drain polled each millisecond) are printed beside it.
    const auto fast = [&] {
        const bool prompt = benchPtySlots(dir, 64, 921600, "prompt").ok();
        const bool fixed = benchPtySlots(dir, 64, 921600, "fixed").ok();
        return prompt && fixed;
    };
    if (app.arguments().contains("--fast-only"))
        return fast() ? 0 : 1;
    const bool slowOk = benchPtySlots(dir, 16, kBaud).ok();
    const bool fastOk = fast();
    if (app.arguments().contains("--pty-only"))
        return slowOk && fastOk ? 0 : 1;
    return benchBothSimSlots(dir) == 0 && slowOk && fastOk ? 0 : 1;
}
