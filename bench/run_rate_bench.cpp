// Upload rates of the paced transfer that `zarvex run` uses, against zarvex-unit:
// - serial at an emulated 921600 baud 8N1 (1 MiB), the line rate measured by the unit's
//   own clock divided by baud/10; goal 0.98 or more. 115200 (256 KiB) and 3000000 (1 MiB)
//   are printed beside it.
// - TCP on loopback (1 MiB), printed beside the pacing of an Ethernet block (2000 bytes,
//   then a 1 ms sleep and a 1 ms pause: at most 1 000 000 B/s).

#include "platform/qt_clock.h"
#include "support/real_rig.h"
#include "support/unit_process.h"
#include "upload/image_facts.h"
#include "upload/uploader.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

using namespace zarvex;

namespace {

constexpr double kEthernetPacingRate = 2000.0 / 0.002;

std::string writeImage(const QTemporaryDir& dir, int size) {
    std::string image(std::size_t(size), '\0');
    for (int i = 0; i < size; ++i)
        image[std::size_t(i)] = char((i * 37 + 11) & 0xFF);
    const std::string path = dir.filePath("image.bin").toStdString();
    std::ofstream(path, std::ios::binary) << image;
    return path;
}

// Sends the image as `zarvex run` does after its load header; the unit's image event.
QJsonObject upload(test::RealRig& rig, test::UnitProcess& unit, const std::string& path) {
    ImageRecord image;
    UploadSettings settings;
    settings.postUploadPauseMs = 0;
    Uploader uploader(rig.ctx, rig.link, rig.progress, image, settings);
    image.fileName.assign(path);
    measureImage(image);
    char header[96];
    std::snprintf(header, sizeof header, "LF 8000 %d %x BENCH\r", int(image.size), unsigned(image.checksum));
    rig.link.sendText(header);
    rig.clock.sleep(std::chrono::milliseconds(300));
    uploader.upload(false);
    if (!unit.waitForEvents("image", 1, 600000, [&] { rig.clock.processMessages(); }))
        return {};
    return unit.events("image")[0];
}

void report(const char* what, const QJsonObject& image, double goalRate) {
    const double rate = image.value("bytes_per_second").toDouble();
    std::printf("%s: %d bytes, unit measured %.0f B/s, ratio %.3f, %s\n", what, image.value("size").toInt(),
                rate, rate / goalRate,
                image.value("verdict").toString() == "ok" ? "image intact" : "IMAGE BAD");
}

bool serialRun(const QTemporaryDir& dir, int baud, int size, const char* goal) {
    test::UnitProcess unit({"--pty", "--baud", QString::number(baud), "--echo", "off", "--loader-mode"});
    test::RealRig rig;
    qputenv("ZARVEX_COM1", QByteArray::fromStdString(unit.where()));
    rig.port.setComNumber(1);
    rig.port.setBaud(baud);
    if (!rig.port.open(nullptr))
        return false;
    const QJsonObject image = upload(rig, unit, writeImage(dir, size));
    if (image.empty())
        return false;
    const std::string what = "serial " + std::to_string(baud) + " baud (line rate " +
                             std::to_string(baud / 10) + " B/s" + goal + ")";
    report(what.c_str(), image, baud / 10.0);
    return true;
}

bool tcpRun(const QTemporaryDir& dir, int size) {
    test::UnitProcess unit({"--tcp", "0", "--loader-mode"});
    test::RealRig rig;
    rig.socket.setAddress("127.0.0.1");
    rig.socket.setPort(unit.port());
    rig.socket.open(nullptr);
    for (int i = 0; i < 5000 && !rig.socket.active(); ++i) {
        rig.clock.processMessages();
        rig.clock.sleep(std::chrono::milliseconds(1));
    }
    const QJsonObject image = rig.socket.active() ? upload(rig, unit, writeImage(dir, size)) : QJsonObject();
    if (image.empty())
        return false;
    report("tcp loopback (against the Ethernet block pacing of 1000000 B/s)", image, kEthernetPacingRate);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    constexpr int kMiB = 1024 * 1024;
    bool ok = serialRun(dir, 921600, kMiB, ", goal ratio >= 0.98");
    ok = serialRun(dir, 115200, 256 * 1024, "") && ok;
    ok = serialRun(dir, 3000000, kMiB, "") && ok;
    ok = tcpRun(dir, kMiB) && ok;
    if (!ok)
        std::fprintf(stderr, "a transfer did not reach the unit\n");
    return ok ? 0 : 1;
}
