// `zarvex run` against zarvex-unit on a pseudo-terminal and loopback TCP: each situation a
// pipeline meets, its exit status and the record's result. The rows run side by side, so
// the table lasts as long as its slowest row.

#include "run_rig.h"

#include <QFile>
#include <QJsonArray>
#include <QSerialPort>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

using namespace zarvex::test;

namespace {

struct Row {
    const char* name;
    QStringList unitArgs; // empty: no unit
    QString script;       // the script's text; the image is fw.bin of 6000 bytes
    QStringList extraArgs;
    int exitCode;
    QString result;
};

// "PTY" and "TCP" in the arguments stand for the unit's link.
QStringList withLink(const QStringList& args, const UnitProcess* unit) {
    QStringList out;
    for (const QString& arg : args) {
        if (arg == "PTY" && unit)
            out << QString::fromStdString(unit->where());
        else if (arg == "TCP" && unit)
            out << "tcp://127.0.0.1:" + QString::fromStdString(unit->where());
        else
            out << arg;
    }
    return out;
}

int refusedTcpPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

struct Started {
    std::unique_ptr<RunFolder> folder;
    std::unique_ptr<UnitProcess> unit;
    std::unique_ptr<ZarvexRun> run;
};

TEST(RunOutcomes, EachSituationHasItsExitStatusAndResult) {
    const QString good = loadScript("fw.bin");
    const QString missing = loadScript("missing.bin");
    const QString refused = "tcp://127.0.0.1:" + QString::number(refusedTcpPort());
    UnitProcess busyUnit({"--pty", "--loader-mode"});
    ASSERT_TRUE(busyUnit.started());
    QSerialPort holder(QString::fromStdString(busyUnit.where()));
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite)) << "the test holds the port that the run finds busy";
    const QString busy = QString::fromStdString(busyUnit.where());

    const std::vector<Row> rows = {
        {"good load, pty", {"--pty"}, good, {"-p", "PTY"}, 0, "ok"},
        {"good load, tcp", {"--tcp", "0"}, good, {"-p", "TCP"}, 0, "ok"},
        {"not in loader mode", {"--pty", "--entry", "NEVER"}, good, {"-p", "PTY"}, 1, "failed"},
        {"missing image", {"--pty", "--loader-mode"}, missing, {"-p", "PTY"}, 1, "failed"},
        {"silent unit, pty", {"--pty", "--silent"}, good, {"-p", "PTY"}, 3, "no-unit"},
        {"silent unit, tcp", {"--tcp", "0", "--silent"}, good, {"-p", "TCP"}, 3, "no-unit"},
        {"absent port", {}, good, {"-p", "/dev/zarvex-test-no-such-port"}, 3, "no-unit"},
        {"busy port", {}, good, {"-p", busy}, 3, "no-unit"},
        {"refused tcp port", {}, good, {"-p", refused}, 3, "no-unit"},
        {"link dropped mid-image, pty",
         {"--pty", "--loader-mode", "--close-after", "3000"},
         good,
         {"-p", "PTY"},
         4,
         "link-lost"},
        {"bad option", {}, good, {"--colour"}, 2, "usage"},
        {"unreadable script", {}, "", {"-p", "/dev/null"}, 2, "usage"},
    };
    std::vector<Started> started;
    for (const Row& row : rows) {
        Started s;
        s.folder = std::make_unique<RunFolder>();
        s.folder->writeImage("fw.bin", 6000);
        if (!row.script.isEmpty()) // an empty script stands for one that is not there
            s.folder->write("load.sld", row.script.toUtf8());
        if (!row.unitArgs.isEmpty())
            s.unit = std::make_unique<UnitProcess>(row.unitArgs);
        const QStringList args =
            QStringList{"load.sld", "-q", "--progress", "none", "--json", "result.json"} +
            withLink(row.extraArgs, s.unit.get());
        s.run = std::make_unique<ZarvexRun>(s.folder->path(""), args);
        started.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        ZarvexRun& run = *started[i].run;
        ASSERT_TRUE(run.waitForEnd()) << row.name;
        EXPECT_EQ(run.exitCode(), row.exitCode) << row.name << "\n" << run.stdErr().toStdString();
        const QJsonObject record = readJson(started[i].folder->path("result.json"));
        EXPECT_EQ(record.value("result").toString(), row.result) << row.name;
        EXPECT_EQ(record.value("exit_code").toInt(-1), row.exitCode) << row.name;
        EXPECT_TRUE(run.stdErr().contains("zarvex: " + row.result)) << row.name << ": the summary line";
    }
}

// A signal stops the upload at the next block; the record and the transcript are still written.
TEST(RunOutcomes, SignalMidUploadStopsPromptlyAndKeepsTheRecord) {
    for (const int signal : {SIGINT, SIGTERM}) {
        RunFolder folder;
        folder.writeImage("fw.bin", 40000);
        folder.write("load.sld", loadScript("fw.bin").toUtf8());
        UnitProcess unit({"--pty", "--loader-mode", "--baud", "19200"});
        ASSERT_TRUE(unit.started());
        ZarvexRun run(folder.path(""), {"load.sld", "-p", QString::fromStdString(unit.where()), "-q",
                                        "--json", "result.json", "--transcript", "session.txt"});
        ASSERT_TRUE(unit.waitForEvents("header", 1)) << run.stdErr().toStdString();
        ::kill(pid_t(run.pid()), signal);
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_EQ(run.exitCode(), 128 + signal);
        const QJsonObject record = readJson(folder.path("result.json"));
        EXPECT_EQ(record.value("result").toString(), "interrupted");
        const QJsonObject load = record.value("loads").toArray().at(0).toObject();
        EXPECT_EQ(load.value("result").toString(), "cancelled");
        EXPECT_LT(load.value("bytes_sent").toInt(), 40000);
        QFile transcript(folder.path("session.txt"));
        ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
        EXPECT_TRUE(transcript.readAll().contains("EV run ended interrupted, exit " +
                                                  QByteArray::number(128 + signal)));
        // Each signal's note says what a second one does.
        EXPECT_TRUE(run.stdErr().contains(signal == SIGINT
                                              ? "(Ctrl-C again ends now)"
                                              : "SIGTERM: stop requested; the script stops "
                                                "before its next line (a second signal ends now)"))
            << run.stdErr().toStdString();
    }
}

// A server on loopback that takes every connection and closes it at once, as ser2net does
// when it cannot open its device; it stops when the object goes.
class ClosingServer {
public:
    ClosingServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;)
                ::close(client);
        });
    }
    ~ClosingServer() {
        ::shutdown(fd_, SHUT_RDWR); // ends the accept
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A TCP port that cannot be reached is said once, and as what happened: refused, or taken
// and closed at once by the far end.
TEST(RunOutcomes, ATcpPortWithoutAUnitIsSaidOnceAsItIs) {
    ClosingServer closing;
    ASSERT_NE(closing.port(), 0);
    struct Case {
        const char* name;
        QString port;
        QString said;
        QString neverSaid;
    };
    const std::vector<Case> cases = {
        {"a refused connection", "tcp://127.0.0.1:" + QString::number(refusedTcpPort()),
         "the connection could not be made", "was lost"},
        {"a connection closed at once", "tcp://127.0.0.1:" + QString::number(closing.port()),
         "the far end closed the connection as soon as it was made", "was lost"},
    };
    RunFolder folder;
    folder.write("load.sld", "_SC \"x\"\n");
    for (const Case& c : cases) {
        ZarvexRun run(folder.path(""), {"load.sld", "-p", c.port, "-q"});
        ASSERT_TRUE(run.waitForEnd()) << c.name;
        EXPECT_EQ(run.exitCode(), 3) << c.name;
        EXPECT_TRUE(run.stdErr().contains(c.said)) << c.name << "\n" << run.stdErr().toStdString();
        EXPECT_FALSE(run.stdErr().contains(c.neverSaid)) << c.name << "\n" << run.stdErr().toStdString();
        EXPECT_FALSE(run.stdErr().contains("could not be made") && run.stdErr().contains("far end closed"))
            << c.name;
    }
}

// True once `signal` sent to `pid` is no longer pending: its handler has run.
bool delivered(qint64 pid, int signal) {
    for (int i = 0; i < 5000; ++i) {
        QFile status(QString("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return true; // the process has gone
        bool pending = false;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
                pending = pending || (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
        if (!pending)
            return true;
        QThread::msleep(1);
    }
    return false;
}

// A second signal ends the run at once and still leaves everything a run leaves: the record,
// the events' last line and the JUnit file. Both come while the run sleeps through _ST's
// pause with its port closed, which no stop cuts short: the event loop reads them only after.
TEST(RunOutcomes, SecondSignalEndsAtOnceAndKeepsTheRecord) {
    RunFolder folder;
    folder.write("load.sld", "_ST \"reset\"\n_SC \"after\"\n");
    UnitProcess unit({"--pty"});
    ASSERT_TRUE(unit.started());
    ZarvexRun run(folder.path(""), {"load.sld", "-p", QString::fromStdString(unit.where()), "-q", "--json",
                                    "result.json", "--events", "events.jsonl", "--junit", "junit.xml"});
    ASSERT_TRUE(unit.waitForEvents("line", 2)) << run.stdErr().toStdString(); // the probe's CR and "reset"
    ASSERT_TRUE(unit.waitForLinksToEnd()) << "the port is closed for _ST's pause";
    for (int i = 0; i < 2; ++i) {
        ::kill(pid_t(run.pid()), SIGINT);
        ASSERT_TRUE(delivered(run.pid(), SIGINT));
    }
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.exitCode(), 130) << run.stdErr().toStdString();
    EXPECT_TRUE(run.stdErr().contains("Interrupted twice: ending now.")) << run.stdErr().toStdString();
    const QJsonObject record = readJson(folder.path("result.json"));
    EXPECT_EQ(record.value("result").toString(), "interrupted");
    EXPECT_EQ(record.value("exit_code").toInt(), 130);
    const std::vector<QJsonObject> events = readEvents(folder.path("events.jsonl"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().value("event").toString(), "run-ended");
    EXPECT_EQ(events.back().value("result").toString(), "interrupted");
    QFile junit(folder.path("junit.xml"));
    ASSERT_TRUE(junit.open(QIODevice::ReadOnly));
    EXPECT_TRUE(junit.readAll().contains("type=\"interrupted\""));
    for (const QJsonObject& line : unit.events("line"))
        EXPECT_NE(line.value("text").toString(), "after");
}

} // namespace
