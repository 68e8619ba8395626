/*
 * Starts ser2net on a YAML configuration written for the run and waits until each connection
 * listens on loopback. When any step goes wrong it records an error string instead of failing the
 * test. The constructor fills in missing ports, writes the configuration, launches the program
 * with its output in the private folder, then polls the kernel's TCP table. stop, which the
 * destructor calls, sends SIGTERM and then SIGKILL when the process does not end.
 */
#include "support/ser2net_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

namespace zarvex::test {

namespace {

constexpr int kStartPatienceMs = 10000; // a bound against hangs, never a measurement
constexpr int kPollMs = 10;

} // namespace

int freeLoopbackPort() {
    QTcpServer server;
    // Port 0 makes the system pick one; the server closes on return and releases it. Returns 0
    // when listening fails.
    return server.listen(QHostAddress::LocalHost, 0) ? int(server.serverPort()) : 0;
}

QString Ser2netProcess::program() {
    // Only these folders are searched, not PATH.
    return QStandardPaths::findExecutable("ser2net", {"/usr/sbin", "/usr/local/sbin", "/usr/bin"});
}

Ser2netProcess::Ser2netProcess(const std::vector<std::string>& devices, bool rfc2217, std::vector<int> ports)
    : ports_(std::move(ports)) {
    if (program().isEmpty()) {
        error_ = "ser2net is not installed (Debian package ser2net)";
        return;
    }
    QByteArray yaml;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Missing ports are topped up with free ones: one port given for three devices serves the
        // first, and two more are picked.
        if (ports_.size() <= i)
            ports_.push_back(freeLoopbackPort());
        const int port = ports_[i];
        // Each device becomes a connection anchored as unitN; kickolduser lets a new client take
        // over from an old one, and the device opens at 9600 baud, no parity, 8 data bits, 1 stop
        // bit.
        yaml += "connection: &unit" + QByteArray::number(qulonglong(i)) + "\n" +
                "    accepter: " + (rfc2217 ? "telnet(rfc2217)" : "telnet") + ",tcp,127.0.0.1," +
                QByteArray::number(port) + "\n" +
                "    enable: on\n"
                "    options:\n"
                "      kickolduser: true\n"
                "    connector: serialdev," +
                QByteArray::fromStdString(devices[i]) + ",9600n81,local\n\n";
    }
    QFile config(dir_.filePath("ser2net.yaml"));
    // Comparing the bytes written with the size also catches a short write.
    if (!config.open(QIODevice::WriteOnly) || config.write(yaml) != yaml.size()) {
        error_ = "cannot write " + config.fileName();
        return;
    }
    config.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(dir_.filePath("ser2net.out"));
    process_.start(program(), {"-n", "-u", "-P", dir_.filePath("ser2net.pid"), "-c", config.fileName()});
    if (!process_.waitForStarted(kStartPatienceMs)) {
        error_ = "ser2net did not start: " + process_.errorString();
        return;
    }
    QElapsedTimer waited;
    waited.start();
    // One timer spans every port, so the 10 s bound covers the whole set, not each port. A process
    // that exits early ends the wait at once, with its captured output in the error.
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        while (!listening(ports_[i])) {
            if (process_.state() != QProcess::Running || waited.elapsed() > kStartPatienceMs) {
                QFile out(dir_.filePath("ser2net.out"));
                out.open(QIODevice::ReadOnly);
                error_ = "ser2net does not listen on port " + QString::number(ports_[i]) + ": " +
                         QString::fromUtf8(out.readAll());
                return;
            }
            QThread::msleep(kPollMs);
        }
    }
    started_ = true;
}

Ser2netProcess::~Ser2netProcess() {
    stop();
}

QString Ser2netProcess::url(std::size_t i) const {
    return "rfc2217://127.0.0.1:" + QString::number(port(i));
}

// Listening is read from the kernel's table, not tried: a connection would make ser2net
// open the device, and the unit behind it would see a client come and go.
bool Ser2netProcess::listening(int port) const {
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl local_address rem_address st ...; 0A is LISTEN.
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
            return true;
    }
    return false;
}

void Ser2netProcess::stop() {
    // Nothing to do when it never started or has already ended, so the destructor's call after an
    // explicit stop does nothing.
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(kStartPatienceMs)) {
        process_.kill();
        process_.waitForFinished(kStartPatienceMs);
    }
}

} // namespace zarvex::test
