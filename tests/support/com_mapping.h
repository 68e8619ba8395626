#pragma once
// COM numbers pointed at devices through ZARVEX_COM<n>, for the tests that use the real serial
// layer on pseudo-terminals.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <string>

namespace zarvex::test {

// Points COM 1 to 16 at the given devices and takes every other one away, so that a
// test never touches the machine's own serial ports; restores the environment after.
class ComMapping {
public:
    explicit ComMapping(const std::map<int, std::string>& devices) {
        for (int n = 1; n <= 16; ++n) {
            const QByteArray name = "ZARVEX_COM" + QByteArray::number(n);
            if (qEnvironmentVariableIsSet(name.constData()))
                saved_[n] = qgetenv(name.constData());
            const auto device = devices.find(n);
            qputenv(name.constData(),
                    device == devices.end() ? QByteArray() : QByteArray::fromStdString(device->second));
        }
    }
    ~ComMapping() {
        for (int n = 1; n <= 16; ++n) {
            const QByteArray name = "ZARVEX_COM" + QByteArray::number(n);
            if (saved_.count(n))
                qputenv(name.constData(), saved_[n]);
            else
                qunsetenv(name.constData());
        }
    }
    ComMapping(const ComMapping&) = delete;
    ComMapping& operator=(const ComMapping&) = delete;

    // The mapping as environment entries for a child process.
    static QStringList environment(const std::map<int, std::string>& devices) {
        QStringList env;
        for (int n = 1; n <= 16; ++n) {
            const auto device = devices.find(n);
            env << QString("ZARVEX_COM%1=%2")
                       .arg(n)
                       .arg(device == devices.end() ? QString() : QString::fromStdString(device->second));
        }
        return env;
    }

private:
    std::map<int, QByteArray> saved_;
};

} // namespace zarvex::test
