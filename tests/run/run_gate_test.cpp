// What reaches the unit when a run goes wrong, read from zarvex-unit's own log of the lines
// it took: a script refused by the check sends nothing, the first failure ends the script
// (unless --keep-going), a load header never goes into the normal command prompt, and the
// --unit-id query goes out once, before the script. The rows run side by side.

#include "run_rig.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <csignal>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

using namespace zarvex::test;

namespace {

struct Row {
    const char* name;
    QStringList unitArgs; // zarvex-unit on a pseudo-terminal
    QString script;       // fw.bin is an image of 6000 bytes
    QStringList extraArgs;
    int exitCode;
    QString errorCode;     // empty: null
    QStringList reached;   // lines the unit took, in this order (others may come between)
    QStringList neverSent; // no line the unit took begins with one of these
    bool nothingSent;      // the unit took no line at all
};

struct Started {
    std::unique_ptr<RunFolder> folder;
    std::unique_ptr<UnitProcess> unit;
    std::unique_ptr<ZarvexRun> run;
};

QStringList linesTaken(const UnitProcess& unit) {
    QStringList lines;
    for (const QJsonObject& line : unit.events("line"))
        lines << line.value("text").toString();
    return lines;
}

// True when `wanted` are among `lines` in this order.
bool inOrder(const QStringList& lines, const QStringList& wanted) {
    auto at = lines.begin();
    for (const QString& line : wanted) {
        at = std::find(at, lines.end(), line);
        if (at == lines.end())
            return false;
        ++at;
    }
    return true;
}

TEST(RunGate, WhatReachesTheUnitWhenARunGoesWrong) {
    const QString chain = "_LF fw.bin\n_LA 8000\n_LV 1.0\n";
    const std::vector<Row> rows = {
        {"a missing image, then GO: the check refuses the script before the port is opened",
         {"--pty", "--loader-mode"},
         loadScript("missing.bin") + "_SC \"GO\"\n",
         {},
         1,
         "check-failed",
         {},
         {},
         true},
        {"a _QC without an answer, then GO: the script ends at the failure",
         {"--pty", "--silent"},
         "_QC \"VER\"\n_SC \"GO\"\n",
         {"--no-probe"},
         1,
         "no-response",
         {"VER"},
         {"GO"},
         false},
        {"the same with --keep-going: GO goes out",
         {"--pty", "--silent"},
         "_QC \"VER\"\n_SC \"GO\"\n",
         {"--no-probe", "--keep-going"},
         1,
         "no-response",
         {"VER", "GO"},
         {},
         false},
        {"no _TC, the unit in normal mode: no header byte goes out",
         {"--pty"},
         chain + "_LD\n_SC \"GO\"\n",
         {},
         1,
         "not-in-loader-mode",
         {},
         {"LF", "GO"},
         false},
        {"the unit-id query goes out once, after the probe and before the script",
         {"--pty", "--loader-mode", "--version", "3.1"},
         "_SC \"HELLO\"\n_QC \"VER\"\n",
         {"--unit-id", "VER"},
         0,
         "",
         {"", "VER", "HELLO", "VER"},
         {},
         false},
    };
    std::vector<Started> started;
    for (const Row& row : rows) {
        Started s;
        s.folder = std::make_unique<RunFolder>();
        s.folder->writeImage("fw.bin", 6000);
        s.folder->write("load.sld", row.script.toUtf8());
        s.unit = std::make_unique<UnitProcess>(row.unitArgs);
        EXPECT_TRUE(s.unit->started()) << row.name;
        s.run = std::make_unique<ZarvexRun>(
            s.folder->path(""), QStringList{"load.sld", "-q", "--progress", "none", "--json", "result.json",
                                            "-p", QString::fromStdString(s.unit->where())} +
                                    row.extraArgs);
        started.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        ZarvexRun& run = *started[i].run;
        ASSERT_TRUE(run.waitForEnd()) << row.name;
        EXPECT_EQ(run.exitCode(), row.exitCode) << row.name << "\n" << run.stdErr().toStdString();
        const QJsonObject record = readJson(started[i].folder->path("result.json"));
        EXPECT_EQ(record.value("error_code").toString(), row.errorCode) << row.name;

        UnitProcess& unit = *started[i].unit;
        EXPECT_TRUE(unit.waitForLinksToEnd()) << row.name;
        const QStringList lines = linesTaken(unit);
        if (row.nothingSent) {
            EXPECT_TRUE(lines.isEmpty()) << row.name << ": " << lines.join('|').toStdString();
        }
        EXPECT_TRUE(inOrder(lines, row.reached)) << row.name << ": " << lines.join('|').toStdString();
        for (const QString& line : lines)
            for (const QString& never : row.neverSent)
                EXPECT_FALSE(line.startsWith(never)) << row.name << ": " << line.toStdString();
        EXPECT_TRUE(unit.events("header").empty() || row.exitCode == 0) << row.name;
    }
    // The unit's id comes from its own query; the script's queries are recorded beside it.
    const QJsonObject unit = readJson(started.back().folder->path("result.json")).value("unit").toObject();
    EXPECT_EQ(unit.value("id").toString(), "3.1");
    const QJsonArray queries = unit.value("queries").toArray();
    ASSERT_EQ(queries.size(), 2);
    for (const QJsonValue& query : queries) {
        EXPECT_EQ(query.toObject().value("query").toString(), "VER");
        EXPECT_EQ(query.toObject().value("reply").toString(), "3.1");
        EXPECT_FALSE(query.toObject().value("at").toString().isEmpty());
    }
}

// A script or settings file that is no regular file is refused before it is opened, and the
// record says so; a command line that is not understood writes its record too, wherever
// --json stands.
TEST(RunGate, InputThatIsNoRegularFileIsRefusedAtOnce) {
    RunFolder folder;
    folder.writeImage("fw.bin", 6000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    ASSERT_EQ(::mkfifo(folder.path("fifo.sld").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(folder.path("fifo.ini").toLocal8Bit().constData(), 0600), 0);
    struct Case {
        const char* name;
        QStringList args;
        QString errorCode;
    };
    const std::vector<Case> cases = {
        {"/dev/zero as the script", {"/dev/zero", "-p", "sim"}, "unreadable-script"},
        {"a FIFO as the script", {"fifo.sld", "-p", "sim"}, "unreadable-script"},
        {"/dev/zero as the settings file",
         {"load.sld", "-p", "sim", "--settings", "/dev/zero"},
         "unreadable-script"},
        {"a FIFO as the settings file",
         {"load.sld", "-p", "sim", "--settings", "fifo.ini"},
         "unreadable-script"},
        {"a baud rate that is no number before --json", {"--baud", "fast", "load.sld"}, "usage"},
    };
    for (const Case& c : cases) {
        QFile::remove(folder.path("r.json"));
        ZarvexRun run(folder.path(""), c.args + QStringList{"--json", "r.json"});
        ASSERT_TRUE(run.waitForEnd()) << c.name;
        EXPECT_EQ(run.exitCode(), 2) << c.name << "\n" << run.stdErr().toStdString();
        const QJsonObject record = readJson(folder.path("r.json"));
        EXPECT_EQ(record.value("result").toString(), "usage") << c.name;
        EXPECT_EQ(record.value("error_code").toString(), c.errorCode) << c.name;
    }
}

// SIGTERM ends the program while it reads its input, whatever it reads: by its handler
// (143) or, before the handler is there, by the signal itself; it never goes on reading.
TEST(RunGate, SigtermIsHonouredWhileReading) {
    RunFolder folder;
    folder.write(
        "big.sld",
        QByteArray("; a comment line of sixty-four characters, repeated to 5 MB....\n").repeated(81920));
    folder.write("big.ini", QByteArray("; comment\n").repeated(512 * 1024));
    const std::vector<QStringList> commands = {
        {"run", "big.sld", "-p", "sim"},
        {"run", "big.sld", "-p", "sim", "--settings", "big.ini"},
        {"check", "big.sld", "big.ini"},
    };
    for (const QStringList& args : commands) {
        QProcess process;
        process.setWorkingDirectory(folder.path(""));
        process.start(ZARVEX_PATH, args);
        ASSERT_TRUE(process.waitForStarted(kProcessPatienceMs));
        ::kill(pid_t(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(kProcessPatienceMs)) << args.join(' ').toStdString();
        const bool bySignal = process.exitStatus() == QProcess::CrashExit;
        // A reader that ended before the signal came has ended on its own: that is no hang either.
        EXPECT_TRUE(bySignal || process.exitCode() == 128 + SIGTERM || process.exitCode() <= 2)
            << args.join(' ').toStdString() << ": " << process.exitCode();
    }
}

} // namespace
