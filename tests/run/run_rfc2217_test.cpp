// `zarvex run --port rfc2217://...` against a real ser2net that serves zarvex-unit's
// pseudo-terminal: a good load of every byte value at the speed the run asked for, set on
// the terminal; a ser2net stopped in the middle of an image; a ser2net stopped between
// exchanges and started again; far ends that are no remote serial port.

#include "run_rig.h"
#include "support/ser2net_process.h"
#include "unit/unit_model.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

using namespace zarvex::test;

namespace {

#define SKIP_WITHOUT_SER2NET()                                                                               \
    if (Ser2netProcess::program().isEmpty()) {                                                               \
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";                    \
    }

// Every byte value, then runs of 0xFF long and short, and the values again.
QByteArray imageOfEveryByte() {
    QByteArray image;
    for (int round = 0; round < 8; ++round) {
        for (int i = 0; i < 256; ++i)
            image.append(char(i));
        image.append(QByteArray(round * 200 + 1, char(0xFF)));
    }
    return image;
}

QString hashOf(const QByteArray& bytes) {
    const std::uint64_t hash =
        zarvex::unit::fnv1a64(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    return QString::number(qulonglong(hash), 16).rightJustified(16, '0');
}

// Polls until `done` holds; false when `ms` pass first (a bound against hangs).
bool eventually(const std::function<bool()>& done, int ms = kProcessPatienceMs) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// The objects of an --events file, one a line.
std::vector<QJsonObject> eventsIn(const QString& path) {
    std::vector<QJsonObject> events;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                events.push_back(QJsonDocument::fromJson(line).object());
    return events;
}

std::vector<QJsonObject> named(const std::vector<QJsonObject>& events, const QString& name) {
    std::vector<QJsonObject> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                 [&](const QJsonObject& e) { return e.value("event").toString() == name; });
    return found;
}

// The speed set on a pseudo-terminal, read on a descriptor of its own; 0 when unreadable.
speed_t terminalSpeed(const std::string& slave) {
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    termios t{};
    const speed_t speed = ::tcgetattr(fd, &t) == 0 ? ::cfgetospeed(&t) : 0;
    ::close(fd);
    return speed;
}

// A unit behind ser2net, and a folder with a script and an image for a run.
struct RemoteUnit {
    explicit RemoteUnit(const QStringList& unitArgs) : unit(QStringList{"--pty"} + unitArgs) {
        if (unit.started())
            ser2net = std::make_unique<Ser2netProcess>(std::vector<std::string>{unit.where()});
    }
    bool started() const { return unit.started() && ser2net && ser2net->started(); }

    RunFolder folder;
    UnitProcess unit;
    std::unique_ptr<Ser2netProcess> ser2net;
};

// The entry command, a version query whose reply decides the load, and the load.
const char* const kCompareScript =
    "_TC \"^M\"\n_QC \"VER\"\n_LF fw.bin\n_LA 8000\n_LV 1.0\n_CE \"2.06\" _LD\n";

TEST(RunRfc2217, AGoodLoadOfEveryByteValueAtTheAskedSpeed) {
    SKIP_WITHOUT_SER2NET();
    RemoteUnit remote({"--baud", "57600"});
    ASSERT_TRUE(remote.started()) << (remote.ser2net ? remote.ser2net->error().toStdString() : "");
    const QByteArray image = imageOfEveryByte();
    remote.folder.write("fw.bin", image);
    remote.folder.write("load.sld", kCompareScript);
    ZarvexRun run(remote.folder.path(""),
                  {"load.sld", "-p", remote.ser2net->url(), "-b", "57600", "-q", "--json", "result.json",
                   "--transcript", "session.txt", "--events", "events.jsonl"});
    // The settings go before any data: once the header has arrived, the speed is set.
    ASSERT_TRUE(remote.unit.waitForEvents("header", 1));
    EXPECT_EQ(terminalSpeed(remote.unit.where()), B57600);
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();

    const auto images = remote.unit.events("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].value("verdict").toString(), "ok");
    EXPECT_EQ(images[0].value("size").toInt(), image.size());
    EXPECT_EQ(images[0].value("fnv1a64").toString(), hashOf(image));

    const QJsonObject record = readJson(remote.folder.path("result.json"));
    EXPECT_EQ(
        record.value("link").toObject(),
        (QJsonObject{
            {"kind", "rfc2217"}, {"host", "127.0.0.1"}, {"port", remote.ser2net->port()}, {"baud", 57600}}));
    EXPECT_EQ(record.value("unit").toObject().value("last_reply").toString(), "2.06");
    ASSERT_EQ(record.value("loads").toArray().size(), 1);
    EXPECT_EQ(record.value("loads").toArray()[0].toObject().value("result").toString(), "ok");

    // The negotiation is in the events as link-note, named after the port.
    const std::vector<QJsonObject> notes = named(eventsIn(remote.folder.path("events.jsonl")), "link-note");
    EXPECT_FALSE(notes.empty());
    for (const QJsonObject& note : notes)
        EXPECT_EQ(note.value("device").toString(), remote.ser2net->url());

    // Nothing of the Telnet layer passes for the unit's output: what the unit sent holds no 0xFF.
    QFile transcript(remote.folder.path("session.txt"));
    ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
    for (const QByteArray& line : transcript.readAll().split('\n')) {
        const bool received = line.size() > 28 && line.mid(25, 3) == "RX ";
        EXPECT_FALSE(received && line.contains("\\xFF")) << line.toStdString();
    }
}

TEST(RunRfc2217, Ser2netStoppedInTheMiddleOfAnImageFailsTheLoad) {
    SKIP_WITHOUT_SER2NET();
    RemoteUnit remote({"--loader-mode", "--baud", "9600"});
    ASSERT_TRUE(remote.started());
    remote.folder.writeImage("fw.bin", 20000);
    remote.folder.write("load.sld", loadScript("fw.bin").toUtf8());
    ZarvexRun run(remote.folder.path(""),
                  {"load.sld", "-p", remote.ser2net->url(), "-q", "--json", "result.json"});
    ASSERT_TRUE(remote.unit.waitForEvents("header", 1));
    // The image takes 20 s at the unit's 960 bytes a second: three seconds in, it is under way.
    QThread::msleep(3000);
    remote.ser2net->stop();
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.exitCode(), 4) << run.stdErr().toStdString();
    const QJsonObject record = readJson(remote.folder.path("result.json"));
    EXPECT_EQ(record.value("result").toString(), "link-lost");
    EXPECT_EQ(record.value("error_code").toString(), "link-lost");
    ASSERT_EQ(record.value("loads").toArray().size(), 1);
    EXPECT_EQ(record.value("loads").toArray()[0].toObject().value("result").toString(), "failed");
    EXPECT_EQ(record.value("loads").toArray()[0].toObject().value("error_code").toString(), "link-lost");
    ASSERT_TRUE(remote.unit.waitForLinksToEnd());
    for (const QJsonObject& image : remote.unit.events("image"))
        EXPECT_NE(image.value("verdict").toString(), "ok");
}

// The query is in flight (the unit answers late) when ser2net goes; a new ser2net on the
// same address takes the connection made again, and the query is sent again. (The probe
// would not wait for so slow a unit.)
TEST(RunRfc2217, ADroppedConnectionIsMadeAgainToTheSameAddress) {
    SKIP_WITHOUT_SER2NET();
    RemoteUnit remote({"--slow", "1500"});
    ASSERT_TRUE(remote.started());
    remote.folder.write("query.sld", "_TC \"^M\"\n_QC \"VER\"\n");
    ZarvexRun run(remote.folder.path(""), {"query.sld", "-p", remote.ser2net->url(), "-q", "--no-probe",
                                           "--json", "result.json", "--events", "events.jsonl"});
    const auto versionQueries = [&] {
        const auto lines = remote.unit.events("line");
        return std::count_if(lines.begin(), lines.end(),
                             [](const QJsonObject& line) { return line.value("text").toString() == "VER"; });
    };
    ASSERT_TRUE(eventually([&] { return versionQueries() > 0; })) << run.stdErr().toStdString();
    const int port = remote.ser2net->port();
    remote.ser2net->stop();
    Ser2netProcess again({remote.unit.where()}, true, {port});
    ASSERT_TRUE(again.started()) << again.error().toStdString();
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();
    const QJsonObject record = readJson(remote.folder.path("result.json"));
    const QJsonArray reconnects = record.value("reconnects").toArray();
    ASSERT_EQ(reconnects.size(), 1);
    EXPECT_EQ(reconnects[0].toObject().value("device").toString(), again.url());
    const std::vector<QJsonObject> events = eventsIn(remote.folder.path("events.jsonl"));
    for (const char* name : {"link-lost", "link-back"}) {
        const std::vector<QJsonObject> found = named(events, name);
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_EQ(found[0].value("device").toString(), again.url()) << name;
    }
    // The slow unit's echo comes after the reply collection has begun, and leads the reply.
    EXPECT_TRUE(record.value("unit").toObject().value("last_reply").toString().endsWith("2.06"));
    EXPECT_EQ(versionQueries(), 2);
}

// A plain TCP server that speaks no Telnet, and a ser2net that speaks Telnet without the
// COM-PORT-OPTION: no unit, named as such, and nothing sent as if to a unit.
TEST(RunRfc2217, FarEndsWithoutTheComPortOptionAreNoUnit) {
    SKIP_WITHOUT_SER2NET();
    UnitProcess unit({"--pty"});
    ASSERT_TRUE(unit.started());
    Ser2netProcess telnetOnly({unit.where()}, false);
    ASSERT_TRUE(telnetOnly.started()) << telnetOnly.error().toStdString();
    QTcpServer silent; // its connections are taken by the system and never answered
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    RunFolder folder;
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    const struct {
        const char* name;
        QString url;
    } rows[] = {
        {"plain TCP", "rfc2217://127.0.0.1:" + QString::number(silent.serverPort())},
        {"Telnet without the COM-PORT-OPTION", telnetOnly.url()},
    };
    for (const auto& row : rows) {
        ZarvexRun run(folder.path(""), {"load.sld", "-p", row.url, "--json", "result.json"});
        ASSERT_TRUE(run.waitForEnd()) << row.name;
        EXPECT_EQ(run.exitCode(), 3) << row.name << ": " << run.stdErr().toStdString();
        EXPECT_TRUE(run.stdOut().isEmpty()) << row.name;
        const QJsonObject record = readJson(folder.path("result.json"));
        EXPECT_EQ(record.value("result").toString(), "no-unit") << row.name;
        EXPECT_EQ(record.value("error_code").toString(), "no-unit") << row.name;
        EXPECT_FALSE(record.value("error").toString().isEmpty()) << row.name;
        EXPECT_EQ(record.value("link").toObject().value("kind").toString(), "rfc2217") << row.name;
    }
    EXPECT_TRUE(unit.events("line").empty());
}

} // namespace
