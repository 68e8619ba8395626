/*
 * Runs a throwaway PostgreSQL server for tests: it takes the installation whose folder sorts last,
 * initialises a cluster in a temporary folder, starts it listening only on a socket there, and
 * creates the "lines" database for role zarvex. Every server tool goes through tool(), which under
 * root runs it as user nobody through setpriv, and records failure text in error_. create() must
 * succeed before url(), execute() or processes() are of use. freeze() stops the server and its
 * children with SIGSTOP, thaw() resumes them, and the destructor thaws and then stops the server
 * immediately.
 */
#include "pg_cluster.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <QFile>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace zarvex::test {

namespace {

// start() sets listen_addresses empty, so this number only names the socket in the folder; url()
// and execute() use the same value.
constexpr int kPort = 5432;             // on a socket in a private folder, so no other server is in the way
constexpr int kToolPatienceMs = 120000; // a bound against hangs, never a measurement
constexpr const char* kServerUser = "nobody";

} // namespace

// Folders are sorted by name and tried from the last, so "16" is taken over "15". A folder lacking
// initdb or pg_ctl is skipped, and the result is empty when none has both.
QString PgCluster::binFolder() {
    const QDir versions("/usr/lib/postgresql");
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    while (!found.isEmpty()) {
        const QString bin = versions.filePath(found.takeLast() + "/bin");
        if (QFile::exists(bin + "/initdb") && QFile::exists(bin + "/pg_ctl"))
            return bin;
    }
    return {};
}

// dir_ is made from the XXXXXX template; bin_ is empty when no installation was found.
PgCluster::PgCluster() : dir_(QDir::tempPath() + "/zarvex-pg-XXXXXX"), bin_(binFolder()) {}

// Frozen processes are resumed first, since a stopped process handles no signal until SIGCONT and
// could not act on the stop.
PgCluster::~PgCluster() {
    thaw();
    if (running_)
        tool("pg_ctl", {"-D", dir_.filePath("data"), "-m", "immediate", "-w", "stop"}, true);
}

// As root the server's tools run as nobody: PostgreSQL refuses to run as root.
bool PgCluster::tool(const QString& name, const QStringList& args, bool asServer) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = bin_ + "/" + name;
    // Only tools flagged asServer switch user under root; createdb connects as a client and runs
    // as the current user.
    if (asServer && ::geteuid() == 0) {
        const passwd* user = ::getpwnam(kServerUser);
        if (!user) {
            error_ = "no user nobody to run the server as";
            return false;
        }
        // setpriv runs the program with nobody's uid and gid and no supplementary groups, with the
        // tool's arguments following it.
        process.start("setpriv", QStringList{"--reuid", QString::number(user->pw_uid), "--regid",
                                             QString::number(user->pw_gid), "--clear-groups", program} +
                                     args);
    } else {
        process.start(program, args);
    }
    // A timeout, a crash and a non-zero exit all count as failure; merged channels let error_
    // carry both stdout and stderr.
    if (!process.waitForFinished(kToolPatienceMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error_ = name + " failed: " + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool PgCluster::create() {
    if (!dir_.isValid()) {
        error_ = "cannot make a temporary folder";
        return false;
    }
    // Under root the folder is given to nobody, so that initdb, run as nobody, can create data
    // inside it.
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam(kServerUser);
        if (!user || ::chown(dir_.path().toLocal8Bit().constData(), user->pw_uid, user->pw_gid) != 0) {
            error_ = "cannot give the folder to nobody";
            return false;
        }
    }
    // --auth=trust lets role zarvex connect without a password, and --no-sync skips flushing to
    // disk. The && stops at the first failing step.
    return tool("initdb",
                {"-D", dir_.filePath("data"), "-U", "zarvex", "--auth=trust", "-E", "UTF8", "--no-sync"},
                true) &&
           start() &&
           tool("createdb", {"-h", dir_.path(), "-p", QString::number(kPort), "-U", "zarvex", "lines"},
                false);
}

bool PgCluster::start() {
    // -k puts the socket in the temporary folder.
    const QString options = QString("-k %1 -c listen_addresses= -p %2").arg(dir_.path()).arg(kPort);
    running_ = tool(
        "pg_ctl",
        {"-D", dir_.filePath("data"), "-o", options, "-l", dir_.filePath("server.log"), "-w", "start"}, true);
    return running_;
}

bool PgCluster::stop() {
    // running_ stays true when the stop fails, so the destructor tries again.
    const bool stopped = tool("pg_ctl", {"-D", dir_.filePath("data"), "-m", "fast", "-w", "stop"}, true);
    running_ = running_ && !stopped;
    return stopped;
}

QString PgCluster::url(const QString& user) const {
    // The host parameter names the socket folder, which libpq uses in place of localhost.
    return QString("postgresql://%1@localhost:%2/lines?host=%3").arg(user).arg(kPort).arg(dir_.path());
}

// Opens a fresh connection per call under a fixed name. The inner scope ends db and query before
// removeDatabase, which expects no live handle to that connection.
bool PgCluster::execute(const QString& sql) {
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "pg-cluster-admin");
        db.setHostName(dir_.path());
        db.setPort(kPort);
        db.setUserName("zarvex");
        db.setDatabaseName("lines");
        QSqlQuery query(db);
        done = db.open() && query.exec(sql);
        if (!done)
            error_ = (db.isOpen() ? query.lastError() : db.lastError()).text();
        db.close();
    }
    QSqlDatabase::removeDatabase("pg-cluster-admin");
    return done;
}

namespace {

// The parent pid of a process, from /proc/PID/stat (after the name in parentheses: state, ppid).
pid_t parentOf(pid_t pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Skips past the last ')' and the space after it, since the name may itself hold spaces or
    // ')'. The fields are then state and ppid, so "S 1234 ..." gives 1234.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields[1].toLongLong()) : -1;
}

} // namespace

std::vector<pid_t> PgCluster::processes() const {
    QFile pidFile(dir_.filePath("data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return {};
    // The first line of postmaster.pid holds the server's pid.
    const pid_t server = pid_t(pidFile.readLine().trimmed().toLongLong());
    if (server <= 0)
        return {};
    std::vector<pid_t> found{server};
    // Every numeric /proc entry is checked for being a direct child of the server; grandchildren
    // are not collected.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toLongLong(&number));
        if (number && pid != server && parentOf(pid) == server)
            found.push_back(pid);
    }
    return found;
}

bool PgCluster::freeze() {
    // The server first, so that it starts no backend unseen; then each child it has, looked
    // for once the server has stopped (a backend started meanwhile is among them).
    const std::vector<pid_t> before = processes();
    if (before.empty() || ::kill(before.front(), SIGSTOP) != 0) {
        error_ = "the server's processes are not found";
        return false;
    }
    frozen_.push_back(before.front());
    // This second scan runs after the server is stopped; a child that fails to stop is left out of
    // frozen_.
    for (pid_t pid : processes())
        if (pid != before.front() && ::kill(pid, SIGSTOP) == 0)
            frozen_.push_back(pid);
    return true;
}

bool PgCluster::thaw() {
    bool all = true;
    for (pid_t pid : frozen_)
        all = ::kill(pid, SIGCONT) == 0 && all;
    frozen_.clear();
    return all;
}

} // namespace zarvex::test
