// How well a simulated run foretells a real one: the same script (into loader mode, ask the
// version, load a 51200-byte image, a pause of 1 s after it) run with `--port sim` at 38400
// baud, whose record estimates the duration in virtual time, and run against zarvex-unit on
// a pseudo-terminal paced at 38400 baud. Prints the estimate over the real duration (target:
// within 5 % of 1).

#include "support/unit_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace zarvex::test;

namespace {

constexpr const char* kScript =
    "_TC \"^M\"\n_QC \"VER\"\n_LP 1\n_LF image.bin\n_LA 8000\n_LV 1.0\n_AG \"2\" _LD\n_FI\n";
constexpr int kImageBytes = 51200;
constexpr int kPatienceMs = 300000;

// The record of `zarvex run` with these arguments, run in `folder`.
QJsonObject runRecord(const QString& folder, const QStringList& args) {
    QProcess run;
    run.setWorkingDirectory(folder);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(ZARVEX_PATH,
              QStringList{"run", "load.sld", "-q", "--progress", "none", "--json", "-", "-b", "38400"} +
                  args);
    if (!run.waitForFinished(kPatienceMs))
        return {};
    return QJsonDocument::fromJson(run.readAllStandardOutput()).object();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QFile script(dir.filePath("load.sld"));
    QFile image(dir.filePath("image.bin"));
    if (!script.open(QIODevice::WriteOnly) || !image.open(QIODevice::WriteOnly))
        return 1;
    script.write(kScript);
    QByteArray bytes(kImageBytes, '\0');
    for (int i = 0; i < kImageBytes; ++i)
        bytes[i] = char(i * 31 + 7);
    image.write(bytes);
    script.close();
    image.close();

    const QJsonObject simulated = runRecord(dir.path(), {"--port", "sim"});
    UnitProcess unit({"--pty", "--baud", "38400"});
    if (!unit.started())
        return 1;
    const QJsonObject real = runRecord(dir.path(), {"--port", QString::fromStdString(unit.where())});
    const double estimate = simulated.value("estimated_duration_s").toDouble();
    const double measured = real.value("duration_s").toDouble();
    if (simulated.value("result").toString() != "ok" || real.value("result").toString() != "ok" ||
        measured <= 0) {
        std::fprintf(stderr, "sim_estimate_bench: a run failed (sim %s, real %s)\n",
                     qPrintable(simulated.value("result").toString()),
                     qPrintable(real.value("result").toString()));
        return 1;
    }
    std::printf("estimated_duration_s / real duration_s at 38400 baud on a pty: %.4f (target 0.95 to 1.05)\n",
                estimate / measured);
    return 0;
}
