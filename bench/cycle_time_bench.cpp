// The cycle time of one unit with `zarvex run --waits prompt`, against the fixed waits:
// - serial: 1 MiB at an emulated 921600 baud 8N1 against zarvex-unit with a 3 s flash time;
//   the wall time of the run (the unit already in loader mode, no probe) against the line
//   time, the flash time and the pause after the load header (goal 1.10 or less), with
//   the same run under --waits fixed printed beside it.
// - TCP: 8 MiB against zarvex-unit taking 4 MB/s; the rate the unit measured against its own
//   rate (goal 0.90 or more), and the load's bytes_per_s from the record beside it.

#include "support/run_folder.h"
#include "support/unit_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <cstdio>

using namespace zarvex::test;

namespace {

constexpr int kBaud = 921600;
constexpr int kSerialBytes = 1024 * 1024;
constexpr int kFlashMs = 3000;
constexpr double kHeaderPauseS = 2.1 + 0.5; // the pause after the load header
constexpr int kTcpBytes = 8 * 1024 * 1024;
constexpr double kTcpRate = 4e6;
constexpr int kPatienceMs = 10 * 60 * 1000; // a bound against hangs, never a measurement

struct Run {
    int exitCode = -1;
    double wallS = 0;
    QJsonObject record;
};

Run runZarvex(const RunFolder& folder, const QStringList& args) {
    QProcess process;
    process.setWorkingDirectory(folder.path(""));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer wall;
    wall.start();
    process.start(ZARVEX_PATH, QStringList{"run", "load.sld", "-q", "--progress", "none", "--json",
                                           "result.json", "--no-probe"} +
                                   args);
    process.waitForFinished(kPatienceMs);
    Run run;
    run.wallS = double(wall.elapsed()) / 1000.0;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.record = readJson(folder.path("result.json"));
    return run;
}

double loadField(const Run& run, const char* field) {
    return run.record.value("loads").toArray().at(0).toObject().value(field).toDouble();
}

bool serialCycle() {
    RunFolder folder;
    folder.writeImage("fw.bin", kSerialBytes);
    folder.write("load.sld", "_LF fw.bin\n_LA 8000\n_LV 1.0\n_LD\n");
    const double lineS = kSerialBytes * 10.0 / kBaud;
    const double floorS = lineS + kFlashMs / 1000.0 + kHeaderPauseS;
    bool ok = true;
    for (const char* waits : {"prompt", "fixed"}) {
        UnitProcess unit(
            {"--loader-mode", "--baud", QString::number(kBaud), "--flash", QString::number(kFlashMs)});
        const Run run = runZarvex(folder, {"-p", QString::fromStdString(unit.where()), "-b",
                                           QString::number(kBaud), "--waits", waits});
        const bool intact =
            unit.waitForEvents("image", 1) && unit.events("image")[0].value("verdict") == "ok";
        std::printf("serial 1 MiB at %d baud, flash %d ms, --waits %s: exit %d, image %s, wall %.2f s; "
                    "line %.2f + flash %.2f + header pause %.2f = %.2f s; ratio %.3f%s\n",
                    kBaud, kFlashMs, waits, run.exitCode, intact ? "intact" : "NOT intact", run.wallS, lineS,
                    kFlashMs / 1000.0, kHeaderPauseS, floorS, run.wallS / floorS,
                    std::string(waits) == "prompt" ? " (goal <= 1.10)" : "");
        ok = ok && run.exitCode == 0 && intact;
    }
    return ok;
}

bool tcpRate() {
    RunFolder folder;
    folder.writeImage("fw.bin", kTcpBytes);
    folder.write("load.sld", "_LF fw.bin\n_LA 8000\n_LV 1.0\n_LD\n");
    bool ok = true;
    for (const char* waits : {"prompt", "fixed"}) {
        UnitProcess unit({"--tcp", "0", "--loader-mode", "--rate", QString::number(kTcpRate, 'f', 0)});
        const Run run =
            runZarvex(folder, {"-p", "tcp://127.0.0.1:" + QString::number(unit.port()), "--waits", waits});
        const bool got = unit.waitForEvents("image", 1);
        const QJsonObject image = got ? unit.events("image")[0] : QJsonObject();
        const double unitRate = image.value("bytes_per_second").toDouble();
        std::printf("TCP 8 MiB, unit taking %.0f B/s, --waits %s: exit %d, image %s; unit measured %.0f B/s, "
                    "ratio %.3f%s; record %.0f B/s in %.2f s (unit's clock %.2f s)\n",
                    kTcpRate, waits, run.exitCode, image.value("verdict") == "ok" ? "intact" : "NOT intact",
                    unitRate, unitRate / kTcpRate, std::string(waits) == "prompt" ? " (goal >= 0.90)" : "",
                    loadField(run, "bytes_per_s"), loadField(run, "seconds"),
                    image.value("seconds").toDouble());
        ok = ok && run.exitCode == 0 && image.value("verdict") == "ok";
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool serialOk = serialCycle();
    const bool tcpOk = tcpRate();
    return serialOk && tcpOk ? 0 : 1;
}
