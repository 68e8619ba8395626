// The zarvex program as a process, headless, against zarvex-unit on a pseudo-terminal
// that ZARVEX_COM1 puts on COM1: the unit's own log says what it received.

#include "support/com_mapping.h"
#include "support/unit_process.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QFile>

#include <csignal>
#include <fstream>
#include <optional>

using namespace zarvex::test;

namespace {

// The text of every line the unit received.
std::vector<std::string> lineTexts(const UnitProcess& unit) {
    std::vector<std::string> lines;
    // Reads the unit's "line" events in order, keeping only their text.
    for (const QJsonObject& o : unit.events("line"))
        lines.push_back(o.value("text").toString().toStdString());
    return lines;
}

struct ProgramRun {
    // finished is false when the program outran its patience and was killed; crashed and exitCode
    // come from QProcess after that.
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    std::string out, err;
};

class ProgramTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const {
        // Every file lives in the test's own temporary folder, which is removed with the fixture.
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    void write(const std::string& name, const std::string& bytes) const {
        // The stream is written in binary and closed at the end of the statement, so the file is
        // complete before the program reads it.
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    // LoaderDefault.ini for an automatic run of auto.sld from the working folder.
    void automaticConfig(const std::string& extra = "") const {
        // Serial settings for COM1 plus a Run section for automatic mode; `extra` is appended
        // after Mode.
        write("LoaderDefault.ini",
              "; test run\n[Serial]\nComPort=COM1\nBaud=38400\nData=8\nParity=0\nStop=1\n[Run]\n"
              "Script=auto.sld\nDir=.\nMode=AUTOMATIC\n" +
                  extra);
    }

    // Starts zarvex headless-capable (offscreen) with `coms` on their COM numbers.
    void start(QProcess& process, const QStringList& args, const std::map<int, std::string>& coms) const {
        // The working directory is the temporary folder, so LoaderDefault.ini and relative script
        // and image paths resolve there.
        process.setWorkingDirectory(dir_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : ComMapping::environment(coms))
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        // The offscreen platform lets Qt start without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The program records its runs under this folder, so each test starts with no recorded
        // runs.
        env.insert("XDG_DATA_HOME", dir_.filePath("data")); // the runs folder, private to the test
        process.setProcessEnvironment(env);
        process.start(ZARVEX_PATH, args);
    }

    ProgramRun run(const QStringList& args, const std::map<int, std::string>& coms) const {
        QProcess process;
        start(process, args, coms);
        return ended(process);
    }

    static ProgramRun ended(QProcess& process, int patienceMs = kProcessPatienceMs) {
        ProgramRun r;
        // On timeout the process is killed and given 3 s to go, so its output can still be read;
        // the result then reports finished as false.
        r.finished = process.waitForFinished(patienceMs);
        if (!r.finished) {
            process.kill();
            process.waitForFinished(3000);
        }
        r.crashed = process.exitStatus() == QProcess::CrashExit;
        r.exitCode = process.exitCode();
        r.out = process.readAllStandardOutput().toStdString();
        r.err = process.readAllStandardError().toStdString();
        return r;
    }

    QTemporaryDir dir_;
};

TEST_F(ProgramTest, AutomaticRunLoadsTheImageAndEndsWithStatusZero) {
    UnitProcess unit({"--pty"});
    ASSERT_TRUE(unit.started());
    std::string image(5000, '\0');
    unsigned sum = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        // Byte i is (i*7919)>>3 cut to a char; for i = 1 that is 989, or 221 as a byte. sum is the
        // 16-bit sum of all bytes, compared with the sum the unit logs in hex.
        image[i] = char((i * 7919) >> 3);
        sum = (sum + static_cast<unsigned char>(image[i])) & 0xFFFF;
    }
    write("image.bin", image);
    // The upload is made conditional on the unit reporting 2.06, so it proves the version query
    // reached the unit and its answer came back.
    write("auto.sld", "; load when the unit reports 2.06\n_TC \"^M\"\n_QC \"VER\"\n_LP 1\n_LF image.bin\n"
                      "_LA 8000\n_LV 1.0\n_CS \"2.06\" _LD\n_FI\n");
    automaticConfig();

    const ProgramRun r = run({"--headless"}, {{1, unit.where()}});
    ASSERT_TRUE(r.finished) << r.err;
    EXPECT_FALSE(r.crashed) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The unit's log is read only after its links have ended, so every event it received is in it.
    ASSERT_TRUE(unit.waitForLinksToEnd());
    const auto images = unit.events("image");
    ASSERT_EQ(images.size(), 1u) << r.err;
    EXPECT_EQ(images[0].value("size").toInt(), 5000);
    EXPECT_EQ(images[0].value("verdict").toString(), "ok");
    EXPECT_EQ(images[0].value("sum").toString().toUInt(nullptr, 16), sum);
    EXPECT_NE(r.err.find("Status: SUCCESS. Reading script file complete"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("2.06"), std::string::npos) << "what the unit sends goes to stdout";

    // The automatic run is recorded as a run of the window is: a folder with its record.
    const QDir runs(dir_.filePath("data/zarvex/runs"));
    const QStringList folders = runs.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Runs start from an empty folder, so exactly one folder means exactly this run was recorded.
    ASSERT_EQ(folders.size(), 1) << r.err;
    QFile record(runs.filePath(folders[0] + "/result.json"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(record.readAll()).object();
    EXPECT_EQ(json.value("result").toString(), "ok");
    EXPECT_TRUE(json.value("script").toObject().value("path").toString().endsWith("/auto.sld"));
    EXPECT_EQ(json.value("loads").toArray().size(), 1);
    EXPECT_EQ(json.value("process").toObject().value("host").toString(), QSysInfo::machineHostName())
        << "the process that ran it, written when the run began";
    EXPECT_GT(json.value("process").toObject().value("pid").toInteger(), 0);
}

// The classic flow as the operator measured it: an image that cannot be opened is told twice,
// nothing of it goes out, and the script goes on to its end.
TEST_F(ProgramTest, AutomaticRunGoesOnAfterAnImageThatCannotBeOpened) {
    UnitProcess unit({"--pty", "--loader-mode"});
    ASSERT_TRUE(unit.started());
    write("auto.sld", "_LF nothere.bin\n_LA 8000\n_LV 1.0\n_LD\n_SC \"GOES_ON\"\n");
    automaticConfig();

    const ProgramRun r = run({"--headless"}, {{1, unit.where()}});
    ASSERT_TRUE(r.finished) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto named = r.err.find("Message: Error! Unable to open file nothere.bin. Cannot upload file.\n");
    ASSERT_NE(named, std::string::npos) << r.err;
    // The second message is searched from the position of the first, so their order is checked
    // too.
    EXPECT_NE(r.err.find("Message: Error opening nothere.bin.\n", named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Status: SUCCESS. Reading script file complete"), std::string::npos) << r.err;
    ASSERT_TRUE(unit.waitForLinksToEnd());
    const auto lines = lineTexts(unit);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GOES_ON"), lines.end()) << r.err;
    EXPECT_TRUE(unit.events("header").empty()) << "nothing of the image is sent";
}

TEST_F(ProgramTest, AutomaticModeWithoutPortSearchReportsAndEnds) {
    write("auto.sld", "_SC \"HELLO\"\n");
    // Skip=TRUE follows the filler lines, and no COM mapping is given, so the program reports that
    // communication failed and still exits 0.
    automaticConfig("unused 9\nunused 10\nunused 11\nunused 12\nunused 13\nunused 14\nunused 15\nunused 16\n"
                    "unused 17\nunused 18\nunused 19\nunused 20\nunused 21\nunused 22\nunused 23\nunused 24\n"
                    "Skip=TRUE\n");
    const ProgramRun r = run({"--headless"}, {});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("Message: Error!! COM port communication failed. Please check RS232 connection/INI "
                         "settings. Exiting application"),
              std::string::npos)
        << r.err;
}

TEST_F(ProgramTest, AnswerOptionDecidesTheScriptsQuestions) {
    struct Case {
        QStringList args;
        std::string answerLine;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {{"--headless"}, "Answer: Cancel (no --answer given)", "DECLINED"},
        {{"--headless", "--answer", "ok"}, "Answer: OK (--answer ok)", "CONFIRMED"},
    };
    for (const Case& c : cases) {
        UnitProcess unit({"--pty"});
        ASSERT_TRUE(unit.started());
        // Per the cases, an OK answer sends CONFIRMED and a Cancel sends DECLINED.
        write("auto.sld", "_DQ \"Load the test image?\"\n_DO _SC \"CONFIRMED\"\n_DC _SC \"DECLINED\"\n");
        automaticConfig();
        const ProgramRun r = run(c.args, {{1, unit.where()}});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.err.find("Question: Zarvex - Query: Load the test image?\n" + c.answerLine),
                  std::string::npos)
            << r.err;
        // The program has closed the line: once the unit has seen that, it has logged all it got.
        ASSERT_TRUE(unit.waitForLinksToEnd());
        const auto lines = lineTexts(unit);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.sent), lines.end()) << c.sent << "\n" << r.err;
    }
}

TEST_F(ProgramTest, HeadlessWithNothingToRunSaysWhyAndEndsWithStatusTwo) {
    struct Case {
        const char* name;
        std::optional<std::string> config;
        std::string why;
        // When set, LoaderDefault.ini is created as a symbolic link to this path instead of as a
        // file.
        const char* linkTo = nullptr; // LoaderDefault.ini is a link to this
    };
    const std::vector<Case> cases = {
        {"no LoaderDefault.ini", std::nullopt, "zarvex: Nothing to run: LoaderDefault.ini was not found in "},
        {"automatic mode off", "[Serial]\nComPort=COM1\n",
         "zarvex: Nothing to run: automatic mode is off in LoaderDefault.ini\n"},
        {"LoaderDefault.ini a link to /dev/zero: taken as missing", std::nullopt,
         "zarvex: Nothing to run: LoaderDefault.ini was not found in ", "/dev/zero"},
    };
    for (const Case& c : cases) {
        // The folder is shared by all cases, so the previous case's LoaderDefault.ini (file or
        // link) is removed first.
        QFile::remove(QString::fromStdString(file("LoaderDefault.ini")));
        if (c.config)
            write("LoaderDefault.ini", *c.config);
        if (c.linkTo) {
            ASSERT_TRUE(QFile::link(c.linkTo, QString::fromStdString(file("LoaderDefault.ini"))));
        }
        UnitProcess unit({"--pty"});
        ASSERT_TRUE(unit.started());
        const ProgramRun r = run({"--headless"}, {{1, unit.where()}});
        ASSERT_TRUE(r.finished) << c.name;
        EXPECT_FALSE(r.crashed) << c.name;
        EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find("`zarvex run SCRIPT` runs a script"), std::string::npos) << c.name;
        // A missing or disabled configuration must end the program before any port is opened.
        EXPECT_TRUE(unit.events("connect").empty()) << c.name << ": no port was searched";
    }
}

TEST_F(ProgramTest, TerminationSignalsStopTheRunAndEndTheProgram) {
    enum class Moment { DuringTheUpload, DuringThePortSearch };
    struct Case {
        const char* name;
        int signal;
        Moment moment;
    };
    const std::vector<Case> cases = {
        {"SIGTERM during the upload", SIGTERM, Moment::DuringTheUpload},
        {"SIGHUP during the upload", SIGHUP, Moment::DuringTheUpload},
        {"SIGTERM while the search waits for a silent unit", SIGTERM, Moment::DuringThePortSearch},
    };
    for (const Case& c : cases) {
        const bool upload = c.moment == Moment::DuringTheUpload;
        // A 40000-byte image at 19200 baud takes about 40000 × 10 / 19200 ≈ 21 s on the line, so
        // the upload is still running when the signal comes; --silent leaves the port search
        // waiting.
        UnitProcess unit(upload ? QStringList{"--pty", "--loader-mode", "--baud", "19200"}
                                : QStringList{"--pty", "--silent"});
        ASSERT_TRUE(unit.started());
        write("image.bin", std::string(40000, 'Z'));
        write("auto.sld",
              upload ? "_LF image.bin\n_LA 8000\n_LV 1.0\n_LD\n_SC \"AFTER\"\n" : "_SC \"HELLO\"\n");
        automaticConfig();
        QProcess process;
        start(process, {"--headless"}, {{1, unit.where()}});
        // The signal is sent only once the unit has seen the image header (upload) or a connection
        // (search), so it lands at the intended moment.
        ASSERT_TRUE(unit.waitForEvents(upload ? "header" : "connect", 1)) << c.name;
        ::kill(pid_t(process.processId()), c.signal);
        // A bound against a program that goes on.
        const ProgramRun r = ended(process, 10000);
        ASSERT_TRUE(r.finished) << c.name << "\n" << r.err;
        EXPECT_FALSE(r.crashed) << c.name << "\n" << r.err;
        // The exit code is 128 plus the signal number: SIGTERM (15) gives 143 and SIGHUP (1) gives
        // 129.
        EXPECT_EQ(r.exitCode, 128 + c.signal) << c.name << "\n" << r.err;
        ASSERT_TRUE(unit.waitForLinksToEnd()) << c.name;
        for (const QJsonObject& line : unit.events("line"))
            EXPECT_NE(line.value("text").toString(), upload ? "AFTER" : "HELLO")
                << c.name << ": the script stopped";
    }
}

TEST_F(ProgramTest, HelpListsTheOptionsAndABadOptionIsRefused) {
    const ProgramRun help = run({"--help"}, {});
    EXPECT_EQ(help.exitCode, 0);
    // Each option and the ZARVEX_COM variable must appear in the help text on stdout.
    for (const char* option : {"--headless", "--answer ok|cancel", "--help", "ZARVEX_COM"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const ProgramRun bad = run({"--colour"}, {});
    // An unknown option ends with status 2 and names the option on stderr.
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("unknown option '--colour'"), std::string::npos);
}

} // namespace
