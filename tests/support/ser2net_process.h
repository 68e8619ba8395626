#pragma once
// ser2net as a test starts it: a YAML configuration of its own in a private folder, one
// connection per device, each accepting Telnet with the COM-PORT-OPTION on 127.0.0.1 at a
// free port, without UUCP locks and without detaching. Stopped (SIGTERM) when the object goes.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace zarvex::test {

class Ser2netProcess {
public:
    // The program; empty when ser2net is not installed.
    static QString program();

    // One connection per device: "telnet(rfc2217)" accepters, or plain "telnet" ones
    // (which refuse the COM-PORT-OPTION) when `rfc2217` is false; at `ports` (one per
    // device) or at free ports.
    explicit Ser2netProcess(const std::vector<std::string>& devices, bool rfc2217 = true,
                            std::vector<int> ports = {});
    ~Ser2netProcess();
    Ser2netProcess(const Ser2netProcess&) = delete;
    Ser2netProcess& operator=(const Ser2netProcess&) = delete;

    // Every connection listens; otherwise `error()` says why not.
    bool started() const { return started_; }
    const QString& error() const { return error_; }
    int port(std::size_t i = 0) const { return ports_.at(i); }
    // rfc2217://127.0.0.1:PORT of connection i.
    QString url(std::size_t i = 0) const;
    // Ends ser2net (SIGTERM) and waits for it; its connections close with it.
    void stop();

private:
    bool listening(int port) const;

    QTemporaryDir dir_;
    QProcess process_;
    std::vector<int> ports_;
    bool started_ = false;
    QString error_;
};

// A free TCP port on 127.0.0.1 at the time of asking.
int freeLoopbackPort();

} // namespace zarvex::test
