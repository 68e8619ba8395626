#pragma once
// A throwaway PostgreSQL cluster for a test: made with initdb in a private folder, served
// on a Unix socket in that folder only (no TCP), with the superuser "zarvex" trusted on the
// socket. As root the server runs as nobody, who owns the folder. Everything goes when
// the object does.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <vector>

namespace zarvex::test {

class PgCluster {
public:
    // The folder of initdb and pg_ctl; empty when the server is not installed.
    static QString binFolder();

    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // initdb and the first start, then a database "lines"; false with `error()`.
    bool create();
    bool start();
    bool stop();
    // postgresql://USER@localhost:PORT/lines?host=FOLDER
    QString url(const QString& user) const;
    // The server and every process it started (backends, background workers), found by
    // the server's pid in postmaster.pid and the parent of each process in /proc.
    std::vector<pid_t> processes() const;
    // SIGSTOP to each of them, as a server frozen by its machine would be; thaw() sends
    // SIGCONT. The object thaws what it froze before it goes.
    bool freeze();
    bool thaw();
    // Runs SQL as the superuser; false on an error.
    bool execute(const QString& sql);
    const QString& error() const { return error_; }

private:
    bool tool(const QString& name, const QStringList& args, bool asServer);

    QTemporaryDir dir_;
    QString bin_;
    QString error_;
    bool running_ = false;
    std::vector<pid_t> frozen_;
};

} // namespace zarvex::test
