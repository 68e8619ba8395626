// Upload rate through a remote serial port: `zarvex run --port rfc2217://...` against a real
// ser2net on 127.0.0.1 that serves zarvex-unit's pseudo-terminal, the unit taking bytes no
// faster than an emulated 115200 baud 8N1 line (11520 B/s). The rate the unit measured with
// its own clock, divided by the line rate; goal 0.97 or more. A 1 MiB image of every byte
// value, then 256 KiB of 0xFF alone, which the Telnet layer sends doubled.

#include "support/ser2net_process.h"
#include "support/unit_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace zarvex;

namespace {

constexpr int kBaud = 115200;
constexpr double kLineRate = kBaud / 10.0;
constexpr int kRunPatienceMs = 600000; // a bound against hangs

struct Image {
    const char* name;
    QByteArray bytes;
};

QByteArray patterned(int size) {
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 37 + 11) & 0xFF);
    return image;
}

// One `zarvex run` of `image`; the unit's event for it, empty when the run failed.
QJsonObject load(const QTemporaryDir& dir, const QString& url, test::UnitProcess& unit, std::size_t nth,
                 const Image& image) {
    QFile file(dir.filePath("fw.bin"));
    if (!file.open(QIODevice::WriteOnly) || file.write(image.bytes) != image.bytes.size())
        return {};
    file.close();
    QFile script(dir.filePath("load.sld"));
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write("_TC \"^M\"\n_LF fw.bin\n_LA 8000\n_LV 1.0\n_LD\n");
    script.close();
    QProcess run;
    run.setWorkingDirectory(dir.path());
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(ZARVEX_PATH,
              {"run", "load.sld", "-p", url, "-b", QString::number(kBaud), "-q", "--progress", "none"});
    if (!run.waitForFinished(kRunPatienceMs) || run.exitCode() != 0) {
        std::fprintf(stderr, "%s: zarvex run did not end well (status %d)\n", image.name, run.exitCode());
        return {};
    }
    if (!unit.waitForEvents("image", nth, kRunPatienceMs))
        return {};
    return unit.events("image")[nth - 1];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (test::Ser2netProcess::program().isEmpty()) {
        std::fprintf(stderr, "ser2net is not installed (scripts/install-deps.sh installs it)\n");
        return 1;
    }
    QTemporaryDir dir;
    test::UnitProcess unit({"--pty", "--baud", QString::number(kBaud), "--timeout", "900"});
    test::Ser2netProcess ser2net({unit.where()});
    if (!unit.started() || !ser2net.started()) {
        std::fprintf(stderr, "cannot start the unit behind ser2net: %s\n", qPrintable(ser2net.error()));
        return 1;
    }
    const Image images[] = {{"1 MiB, every byte value", patterned(1024 * 1024)},
                            {"256 KiB of 0xFF", QByteArray(256 * 1024, char(0xFF))}};
    std::size_t nth = 0;
    for (const Image& image : images) {
        const QJsonObject event = load(dir, ser2net.url(), unit, ++nth, image);
        if (event.isEmpty())
            return 1;
        const double rate = event.value("bytes_per_second").toDouble();
        std::printf("%s: unit measured %.1f B/s over line rate %.0f B/s = ratio %.3f (goal >= 0.97), %s\n",
                    image.name, rate, kLineRate, rate / kLineRate,
                    event.value("verdict").toString() == "ok" ? "image intact" : "IMAGE BAD");
    }
    return 0;
}
