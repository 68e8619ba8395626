// Whole uploads against zarvex-unit as a separate process, over a pseudo-terminal and
// over TCP, with the real serial port, socket and event loop: the unit's own log must
// show the exact header and an image identical to the file.

#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"
#include "support/com_mapping.h"
#include "support/real_rig.h"
#include "support/unit_process.h"
#include "upload_rig.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// A fast line keeps the paced serial transfer of 1 MiB to seconds.
constexpr int kBaud = 3000000;

// The awaited prompt starts as the loader prompt because the unit runs with --loader-mode, and
// keep-alives stay off during the test.
struct RealUploadRig : RealRig {
    RealUploadRig() {
        state.prompts.awaited = state.prompts.loader;
        state.keepAliveAllowed = false;
        uploadSettings.postUploadPauseMs = 0; // the pause is covered in virtual time
    }
    // After open, the loop pumps messages in 1 ms steps until the socket reports active or
    // kProcessPatienceMs passes.
    bool connect(int tcpPort) {
        socket.setAddress("127.0.0.1");
        socket.setPort(tcpPort);
        if (!socket.open(nullptr))
            return false;
        QElapsedTimer patience;
        patience.start();
        while (!socket.active() && patience.elapsed() < kProcessPatienceMs) {
            clock.processMessages();
            clock.sleep(std::chrono::milliseconds(1));
        }
        return socket.active();
    }
};

// Matches the unit's fnv1a64 field: 16 zero-padded lowercase hex digits.
std::string hex16(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

TEST(EndToEnd, ImagesArriveWholeWithTheirHeaderOverBothLinks) {
    // Sizes run from an empty image and a single byte up to 1 MiB (1 << 20 = 1048576 bytes).
    const int sizes[] = {0, 1, 2000, 4500, 1 << 20};
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "pty");
        ImageFiles files;
        QStringList args = {"--loader-mode"};
        if (tcp)
            args << "--tcp"
                 << "0";
        UnitProcess unit(args);
        ASSERT_TRUE(unit.started());
        // For a pty, COM1 is mapped to the path from unit.where(); for TCP, where() holds the
        // port, read with stoi.
        ComMapping map(tcp ? std::map<int, std::string>{} : std::map<int, std::string>{{1, unit.where()}});
        RealUploadRig rig;
        if (tcp) {
            ASSERT_TRUE(rig.connect(std::stoi(unit.where())));
        } else {
            rig.port.setComNumber(1);
            rig.port.setBaud(kBaud);
            ASSERT_TRUE(rig.port.open(nullptr));
        }

        std::vector<std::string> images;
        for (int size : sizes) {
            const std::string bytes = patternBytes(std::size_t(size));
            const std::string image = files.write("image" + std::to_string(size) + ".bin", bytes);
            images.push_back(bytes);
            // Each image sends _LF, _LA, _LV and _LD lines. The lowercase "v4500" given to _LV is
            // expected back as "V4500" in the header.
            runLoadLines(rig.script, rig.stop, rig.loads,
                         {"_LF " + image, "_LA 8000", "_LV v" + std::to_string(size), "_LD"});
            ASSERT_FALSE(rig.stop.requested()) << size << ": " << testing::PrintToString(rig.op.messages);
        }
        EXPECT_TRUE(rig.op.messages.empty());

        // The unit logs an image before it answers; the wait covers the file's flush.
        EXPECT_TRUE(unit.waitForEvents("image", images.size()));
        const auto headers = unit.events("header");
        const auto received = unit.events("image");
        ASSERT_EQ(headers.size(), images.size());
        ASSERT_EQ(received.size(), images.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            const std::string& bytes = images[i];
            // A 32-bit sum masked to 16 bits gives the same result as a wrapping 16-bit sum; at
            // most four hex digits fit in checksum.
            std::uint32_t sum = 0;
            for (unsigned char c : bytes)
                sum += c;
            char checksum[8];
            std::snprintf(checksum, sizeof checksum, "%x", unsigned(sum & 0xFFFF));
            char version[24];
            std::snprintf(version, sizeof version, "V%zu", bytes.size());
            EXPECT_EQ(headers[i].value("word").toString(), "LF");
            EXPECT_EQ(headers[i].value("address").toString(), "8000");
            EXPECT_EQ(headers[i].value("size").toInteger(), qint64(bytes.size()));
            EXPECT_EQ(headers[i].value("checksum").toString().toStdString(), checksum);
            EXPECT_EQ(headers[i].value("version").toString().toStdString(), version);
            EXPECT_EQ(received[i].value("verdict").toString(), "ok") << bytes.size();
            EXPECT_EQ(received[i].value("fnv1a64").toString().toStdString(), hex16(unit::fnv1a64(bytes)))
                << bytes.size();
        }
        // On any failure the unit's whole event log is printed, one compact JSON object per line.
        if (HasFailure()) {
            std::string log;
            for (const QJsonObject& event : unit.events())
                log += QJsonDocument(event).toJson(QJsonDocument::Compact).toStdString() + "\n";
            ADD_FAILURE() << "the unit's log:\n" << log;
        }
    }
}

} // namespace
