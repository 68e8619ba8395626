// Serial throughput at an emulated 115200 baud 8N1 (11520 B/s): zarvex-unit on a
// pseudo-terminal takes bytes no faster than the line would. Two images of 256 KiB go
// out, the first through sendBlock in 2000-byte blocks, the second through the upload with
// its progress and pacing. For each, the rate the unit measured with its own clock is
// divided by the line rate. Goal: 0.98 or more for both.

#include "link/link.h"
#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"
#include "support/real_rig.h"
#include "support/unit_process.h"
#include "upload/image_facts.h"
#include "upload/uploader.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <iostream>

using namespace zarvex;

namespace {

constexpr int kBaud = 115200;
constexpr int kSize = 256 * 1024;
constexpr double kLineRate = kBaud / 10.0;

// Waits for the unit to log its n-th image (1-based), pumping the loader's events meanwhile, and
// returns that event; an empty object if it never comes.
QJsonObject waitForImage(test::UnitProcess& unit, std::size_t n, Clock& clock) {
    if (!unit.waitForEvents("image", n, 30000, [&] { clock.processMessages(); }))
        return {};
    return unit.events("image")[n - 1];
}

void report(const char* what, const QJsonObject& image) {
    const double rate = image.value("bytes_per_second").toDouble();
    const bool ok = image.value("verdict").toString() == "ok";
    std::printf(
        "%s: %d bytes, unit measured %.1f B/s over line rate %.0f B/s = ratio %.3f (goal >= 0.98), %s\n",
        what, kSize, rate, kLineRate, rate / kLineRate, ok ? "image intact" : "IMAGE BAD");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    test::UnitProcess unit({"--pty", "--baud", QString::number(kBaud), "--echo", "off", "--timeout", "300"});
    qputenv("ZARVEX_COM1", QByteArray::fromStdString(unit.where()));

    test::RealRig rig;
    ImageRecord imageRecord;
    UploadSettings uploadSettings;
    Uploader uploader(rig.ctx, rig.link, rig.progress, imageRecord, uploadSettings);
    rig.port.setComNumber(1);
    rig.port.setBaud(kBaud);
    std::string error;
    if (!rig.port.open(&error)) {
        std::cerr << "cannot open the unit's pty: " << error << "\n";
        return 1;
    }
    rig.state.prompts.awaited = '>';
    rig.state.promptWait = SerialTicks{100};
    if (rig.link.sendAndAwaitPrompt("LOADR\r", '>', promptLimit(SerialTicks{100})) != PromptResult::Shown) {
        std::cerr << "the unit did not enter loader mode\n";
        return 1;
    }

    std::string image(kSize, '\0');
    for (int i = 0; i < kSize; ++i)
        image[i] = char((i * 37 + 11) & 0xFF);
    const std::string path = dir.filePath("image.bin").toStdString();
    std::ofstream(path, std::ios::binary) << image;
    imageRecord.fileName.assign(path);
    measureImage(imageRecord);
    char header[96];
    std::snprintf(header, sizeof header, "LF 8000 %d %x BENCH\r", int(imageRecord.size),
                  unsigned(imageRecord.checksum));

    rig.link.sendText(header);
    rig.clock.sleep(std::chrono::milliseconds(300));
    for (int offset = 0; offset < kSize && !rig.stop.requested(); offset += 2000)
        rig.link.sendBlock(std::min(2000, kSize - offset), image.data() + offset);
    const QJsonObject first = waitForImage(unit, 1, rig.clock);

    rig.link.sendText(header);
    rig.clock.sleep(std::chrono::milliseconds(300));
    uploadSettings.postUploadPauseMs = 0;
    uploader.upload(false); // the transfer phase only: no prompt wait afterwards
    const QJsonObject second = waitForImage(unit, 2, rig.clock);

    if (first.empty() || second.empty() || !rig.op.messages.empty()) {
        std::cerr << "the unit did not log both images"
                  << (rig.op.messages.empty() ? "" : ": " + rig.op.messages.back()) << "\n";
        return 1;
    }
    report("sendBlock", first);
    report("upload", second);
    return 0;
}
