// `zarvex check` as a program: its exit statuses, the compiler-style lines on stderr and
// the JSON array on stdout.

#include "run_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace zarvex::test;

namespace {

// The result of one run of `zarvex check`. exitCode stays -1 and both streams stay empty unless
// the process ended normally within the wait. A hung or crashed checker therefore fails every
// row's status check instead of matching one.
struct Checked {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Runs the checker with `folder` as its working directory, so relative names in `args` such as
// "clean.sld" or "." resolve in the run folder. The subcommand word "check" always comes before
// the row's own arguments.
Checked check(const QString& folder, const QStringList& args) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(ZARVEX_PATH, QStringList{"check"} + args);
    Checked c;
    // A timeout or an abnormal exit returns the default Checked, and its -1 matches none of the
    // statuses 0, 1 or 2 that the rows expect.
    if (!process.waitForFinished(kProcessPatienceMs) || process.exitStatus() != QProcess::NormalExit)
        return c;
    c.exitCode = process.exitCode();
    // Stdout is kept as raw bytes because the JSON tests parse it directly. Stderr is decoded as
    // UTF-8 only for substring checks.
    c.out = process.readAllStandardOutput();
    c.err = QString::fromUtf8(process.readAllStandardError());
    return c;
}

// Each row starts a fresh process in the same folder and checks three things: the exit status, a
// fragment of stderr, and an empty stdout. Status 0 means no error, 1 means an error finding (or a
// warning under --strict), and 2 means an input or command line the checker cannot use.
TEST(CheckCommand, ExitStatusesAndOutputs) {
    RunFolder folder;
    folder.writeImage("fw.bin", 100);
    folder.write("clean.sld", "_TC \"^M\"\n_LF fw.bin\n_LA 8000\n_LV 1.0\n_LD\n");
    folder.write("warned.sld", "_XX \"x\"\n");
    folder.write("broken.sld", "_LF gone.bin\n");
    folder.write("LoaderDefault.ini", "ComPort=COM1\nBaudRate=300\n");
    struct Row {
        const char* name;
        QStringList args;
        int exitCode;
        const char* inStderr;
    };
    const std::vector<Row> rows = {
        {"clean", {"clean.sld"}, 0, "0 errors, 0 warnings"},
        {"warnings pass", {"warned.sld"}, 0, "warned.sld:1:1: warning: '_XX' is not a command"},
        {"warnings fail when strict", {"warned.sld", "--strict"}, 1, "[unknown-command]"},
        {"errors fail", {"clean.sld", "broken.sld"}, 1, "broken.sld:1:1: error: the image 'gone.bin'"},
        {"settings file", {"--settings", "LoaderDefault.ini"}, 1, "LoaderDefault.ini:2: error: setting 2"},
        {"settings by name", {"LoaderDefault.ini"}, 1, "[invalid-baud-rate]"},
        {"file not there", {"clean.sld", "none.sld"}, 2, "none.sld: error: cannot be read"},
        {"a folder", {"."}, 2, ".: error: cannot be read: is a folder"},
        {"bad format", {"clean.sld", "--format", "xml"}, 2, "--format takes text or json"},
        {"nothing to check", {}, 2, "check needs a script"},
    };
    for (const Row& row : rows) {
        const Checked c = check(folder.path(""), row.args);
        EXPECT_EQ(c.exitCode, row.exitCode) << row.name << "\n" << c.err.toStdString();
        // contains is a substring test, so each inStderr only needs to be a fragment of one stderr
        // line, such as a rule tag in brackets.
        EXPECT_TRUE(c.err.contains(row.inStderr)) << row.name << "\n" << c.err.toStdString();
        EXPECT_TRUE(c.out.isEmpty()) << row.name << ": text goes to stderr";
    }
}

TEST(CheckCommand, JsonArrayOnStdout) {
    RunFolder folder;
    folder.write("load.sld", "_sc \"x\"\n_LD\n");
    const Checked c = check(folder.path(""), {"load.sld", "--format", "json"});
    EXPECT_EQ(c.exitCode, 0) << c.err.toStdString();
    const QJsonArray findings = QJsonDocument::fromJson(c.out).array();
    // ASSERT stops here, so the at(0) and at(1) lookups below never index past a shorter array.
    ASSERT_EQ(findings.size(), 2) << c.out.toStdString();
    const QJsonObject first = findings.at(0).toObject();
    EXPECT_EQ(first.value("file").toString(), "load.sld");
    EXPECT_EQ(first.value("line").toInt(), 1);
    EXPECT_EQ(first.value("column").toInt(), 1);
    EXPECT_EQ(first.value("severity").toString(), "warning");
    EXPECT_EQ(first.value("rule").toString(), "lower-case-command");
    // Only the message's presence is checked, not its wording.
    EXPECT_FALSE(first.value("message").toString().isEmpty());
    EXPECT_EQ(findings.at(1).toObject().value("rule").toString(), "raw-send");
}

// Every file is read within bounds: a device, a FIFO or a link to one is refused before it
// is opened, and a file or a physical line larger than any real one ends reading with a
// finding; each row names the rule it must meet (empty: no finding at all).
TEST(CheckCommand, InputIsBounded) {
    RunFolder folder;
    folder.writeImage("fw.bin", 100);
    folder.write("empty.bin", "");
    const QByteArray clean = "_TC \"^M\"\n_LF fw.bin\n_LA 8000\n_LV 1.0\n_LD\n";
    folder.write("clean.sld", clean);
    folder.write("empty.sld", "_TC \"^M\"\n_LF empty.bin\n_LA 8000\n_LV 1.0\n_LD\n");
    // 81920 lines of 64 bytes make 5,242,880 bytes.
    folder.write(
        "big.sld",
        QByteArray("; a comment line of sixty-four characters, repeated to 5 MB....\n").repeated(81920));
    // "; comment\n" is 10 bytes, and 10 × 524,288 gives the same 5,242,880 bytes as big.sld.
    folder.write("big.ini", QByteArray("; comment\n").repeated(512 * 1024));
    // The script ends in an unterminated physical line of more than 100 × 1024 = 102,400 bytes.
    // The finding comes from the line's length, even though it has no line end.
    folder.write("long-last-line.sld", clean + "_SC \"" + QByteArray(100 * 1024, 'x'));
    // A 1002-character comment line before a valid script. The row for it expects no finding at
    // all, so comment lines do not count against the command-line length limit.
    folder.write("long-comment.sld", "; " + QByteArray(1000, 'c') + "\n" + clean);
    // Nothing ever writes to these FIFOs. Under POSIX, opening one for reading blocks until a
    // writer appears, so the checker must refuse them without opening them or the test hangs.
    ASSERT_EQ(::mkfifo(folder.path("fifo.sld").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(folder.path("fifo.ini").toLocal8Bit().constData(), 0600), 0);
    // zero.ini is a symbolic link to /dev/zero. It is passed by name, so the check must judge the
    // link's target and not the link itself.
    ASSERT_EQ(::symlink("/dev/zero", folder.path("zero.ini").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::mkfifo(folder.path("fifo.bin").toLocal8Bit().constData(), 0600), 0);
    // Images behind a FIFO or /dev/zero are findings with status 1 (image-unreadable). The same
    // files given as a script or a settings file are status 2.
    folder.write("fifo-image.sld", "_TC \"^M\"\n_LF fifo.bin\n_LA 8000\n_LV 1.0\n_LD\n");
    folder.write("zero-image.sld", "_TC \"^M\"\n_LF /dev/zero\n_LA 8000\n_LV 1.0\n_LD\n");
    struct Row {
        const char* name;
        QStringList args;
        int exitCode;
        QString rule;
    };
    const std::vector<Row> rows = {
        {"/dev/zero as a script", {"/dev/zero"}, 2, "unreadable"},
        {"a FIFO as a script", {"fifo.sld"}, 2, "unreadable"},
        {"/dev/zero as a settings file", {"--settings", "/dev/zero"}, 2, "unreadable"},
        {"a FIFO as a settings file", {"--settings", "fifo.ini"}, 2, "unreadable"},
        {"a link to /dev/zero as a settings file", {"zero.ini"}, 2, "unreadable"},
        {"a script of 5 MB", {"big.sld"}, 1, "file-too-large"},
        {"a settings file of 5 MB", {"big.ini"}, 1, "file-too-large"},
        {"a last line of 100 KiB without a line end", {"long-last-line.sld"}, 1, "physical-line-too-long"},
        {"a comment line longer than a command line", {"long-comment.sld"}, 0, ""},
        {"a FIFO as an image", {"fifo-image.sld"}, 1, "image-unreadable"},
        {"/dev/zero as an image", {"zero-image.sld"}, 1, "image-unreadable"},
        {"an image of 0 bytes", {"empty.sld"}, 0, "empty-image"},
        {"an image of 0 bytes, strict", {"empty.sld", "--strict"}, 1, "empty-image"},
    };
    for (const Row& row : rows) {
        // --format json is added to every row so that each row's rule can be looked up in the
        // array on stdout.
        const Checked c = check(folder.path(""), row.args + QStringList{"--format", "json"});
        EXPECT_EQ(c.exitCode, row.exitCode) << row.name << "\n" << c.err.toStdString();
        const QJsonArray findings = QJsonDocument::fromJson(c.out).array();
        // An empty rule asks for no finding at all, which is stronger than status 0. The "image of
        // 0 bytes" row exits 0 yet still carries an empty-image finding.
        if (row.rule.isEmpty()) {
            EXPECT_TRUE(findings.isEmpty()) << row.name << "\n" << c.out.toStdString();
            continue;
        }
        // A row passes if any finding has its rule. Other findings may appear alongside it, and
        // their order is not checked.
        const bool met = std::any_of(findings.begin(), findings.end(), [&](const QJsonValue& f) {
            return f.toObject().value("rule").toString() == row.rule;
        });
        EXPECT_TRUE(met) << row.name << "\n" << c.out.toStdString();
    }
}

} // namespace
