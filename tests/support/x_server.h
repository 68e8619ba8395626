#pragma once
// A real X server for the tests that need one: Xvfb on the first free display, which it
// names itself (-displayfd), with a screen of the size asked for; and the child process
// that holds it, ended when its object goes or when the test's own process dies.

#include <QProcess>
#include <QString>

namespace zarvex::test {

// A program started here and ended when this object goes, whatever happened in between;
// and when this test's process dies before it could end them (a time-out of ctest), the
// kernel ends them too.
class Child {
public:
    Child();
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    QProcess process;

    bool running();
    // SIGTERM, then SIGKILL when it does not end in time; the exit code, -1 for a signal or a kill.
    int stop();
};

class XServer {
public:
    // `screen` as Xvfb takes it: WIDTHxHEIGHTxDEPTH.
    bool start(QString& error, const QString& screen = "1280x1024x24");
    // ":N", once started.
    const QString& display() const { return display_; }

private:
    Child server_;
    QString display_;
};

} // namespace zarvex::test
