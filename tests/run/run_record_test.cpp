// The record and the transcript of real runs against zarvex-unit: the JSON of a good load
// checked field by field against the image and what the unit received, the transcript of
// a short script line by line, and a load at 921600 baud on a pseudo-terminal.

#include "run_rig.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace zarvex::test;

namespace {

// Adds the bytes as unsigned values modulo 65536, masking after each step, and prints the sum in
// lowercase hex with no leading zeros. For example, bytes 0xFF and 0x02 sum to 0x101, giving
// "101".
QString sum16Hex(const QByteArray& bytes) {
    unsigned sum = 0;
    for (const char c : bytes)
        sum = (sum + static_cast<unsigned char>(c)) & 0xFFFF;
    return QString::number(sum, 16);
}

// Loads a 5123-byte image through a unit on a pseudo-terminal at 115200 baud, then checks the
// record on stdout against the image and against what the unit reports it received.
TEST(RunRecord, GoodLoadFieldByField) {
    RunFolder folder;
    const QByteArray image = folder.writeImage("fw.bin", 5123);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    UnitProcess unit({"--pty"});
    ASSERT_TRUE(unit.started());
    const QString pty = QString::fromStdString(unit.where());
    // With "--json -" the record goes to stdout. The script path is given relative to the folder,
    // which is the run's working directory.
    ZarvexRun run(folder.path(""), {"load.sld", "-p", pty, "-b", "115200", "-q", "--json", "-"});
    ASSERT_TRUE(run.waitForEnd());
    ASSERT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();
    // Any other text on stdout makes the parse fail, and object() then comes back empty, which the
    // next assertion catches.
    const QJsonObject r = QJsonDocument::fromJson(run.stdOut()).object();
    ASSERT_FALSE(r.isEmpty()) << "with --json - stdout holds the record and nothing else";

    EXPECT_EQ(r.value("schema").toString(), "zarvex.result/1");
    EXPECT_EQ(r.value("result").toString(), "ok");
    EXPECT_EQ(r.value("zarvex_version").toString(), "2.06");
    // The timestamps must be UTC with exactly three digits of milliseconds and a trailing Z.
    const QRegularExpression utc(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
    EXPECT_TRUE(utc.match(r.value("started_at").toString()).hasMatch());
    EXPECT_TRUE(utc.match(r.value("ended_at").toString()).hasMatch());
    EXPECT_GT(r.value("duration_s").toDouble(), 0.0);
    const QJsonObject script = r.value("script").toObject();
    // The record holds the absolute path, even though the run was given the relative "load.sld".
    EXPECT_EQ(script.value("path").toString(), QFileInfo(folder.path("load.sld")).absoluteFilePath());
    const QJsonObject link = r.value("link").toObject();
    EXPECT_EQ(link.value("kind").toString(), "serial");
    EXPECT_EQ(link.value("port").toString(), pty);
    EXPECT_EQ(link.value("baud").toInt(), 115200);
    EXPECT_EQ(r.value("unit").toObject().value("last_reply").toString(), "2.06");
    // No --transcript was given, so the field is present but null.
    EXPECT_TRUE(r.value("transcript").isNull());

    ASSERT_EQ(r.value("loads").toArray().size(), 1);
    const QJsonObject load = r.value("loads").toArray().at(0).toObject();
    // toHex yields lowercase hex, so the record's sha256 must be lowercase too.
    const QString sha = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(load.value("sha256").toString(), sha);
    EXPECT_EQ(load.value("size").toInt(), 5123);
    EXPECT_EQ(load.value("checksum").toString(), sum16Hex(image));
    EXPECT_EQ(load.value("bytes_sent").toInt(), 5123);
    EXPECT_EQ(load.value("address").toString(), "8000");
    EXPECT_EQ(load.value("version").toString(), "1.0");
    // The header is built from the address, the decimal size, the 16-bit sum in hex and the
    // version. A sum of 0x1a2b would give "LF 8000 5123 1a2b 1.0".
    EXPECT_EQ(load.value("header").toString(), "LF 8000 5123 " + sum16Hex(image) + " 1.0");
    EXPECT_EQ(load.value("result").toString(), "ok");
    EXPECT_FALSE(load.value("raw").toBool());
    EXPECT_TRUE(load.value("message").isNull());
    EXPECT_EQ(load.value("file").toString(), QFileInfo(folder.path("fw.bin")).absoluteFilePath());

    // The unit logs its own view of the image as "image" events. Waiting for the first one keeps
    // the check from racing the unit's log.
    ASSERT_TRUE(unit.waitForEvents("image", 1));
    const QJsonObject got = unit.events("image")[0];
    EXPECT_EQ(got.value("verdict").toString(), "ok");
    // Compared as numbers, so a difference only in leading zeros or letter case between the unit's
    // sum and sum16Hex does not fail the check.
    EXPECT_EQ(got.value("sum").toString().toInt(nullptr, 16), sum16Hex(image).toInt(nullptr, 16));
}

// A record on stdout, or on a device given as the file, is the finished record alone: the
// `running` record of a run's start goes to a file only. Either names the run's process.
TEST(RunRecord, OnStdoutOnlyTheFinishedRecord) {
    // Both forms of stdout are tried, and each run gets its own folder.
    for (const QString& json : {QString("-"), QString("/dev/stdout")}) {
        SCOPED_TRACE(json.toStdString());
        RunFolder folder;
        folder.writeImage("fw.bin", 1000);
        folder.write("load.sld", loadScript("fw.bin").toUtf8());
        ZarvexRun run(folder.path(""), {"load.sld", "-p", "sim", "-q", "--json", json});
        // The pid is read while the process still exists, because QProcess reports 0 once it has
        // ended.
        const qint64 pid = run.pid();
        ASSERT_TRUE(run.waitForEnd());
        ASSERT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();
        // The parse error is checked explicitly: a second record written after the first would
        // leave text after the object and make the parse fail.
        QJsonParseError error{};
        const QJsonObject r = QJsonDocument::fromJson(run.stdOut(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << run.stdOut().toStdString();
        EXPECT_EQ(r.value("result").toString(), "ok");
        // The default of -1 makes a missing exit_code fail instead of reading as 0.
        EXPECT_EQ(r.value("exit_code").toInt(-1), 0);
        EXPECT_EQ(r.value("process").toObject().value("pid").toInteger(), pid);
    }
}

// Each line: time, kind, text. RX text may arrive in pieces, so the pieces between two
// other lines are joined before they are compared.
std::vector<std::pair<QString, QString>> transcriptEntries(const QString& path, bool& wellFormed) {
    // A file that cannot be opened yields no entries and wellFormed false.
    QFile file(path);
    wellFormed = file.open(QIODevice::ReadOnly);
    // Group 1 is the kind and group 2 is the rest of the line after one space.
    const QRegularExpression line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (TX|RX|EV) (.*)$)");
    std::vector<std::pair<QString, QString>> entries;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // Skips empty pieces, including the one after a trailing newline.
        if (raw.isEmpty())
            continue;
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(raw));
        // Once a line fails to match, wellFormed stays false. The unmatched line still becomes an
        // entry with an empty kind and empty text.
        wellFormed = wellFormed && m.hasMatch();
        // Consecutive RX lines merge into one entry. For example, RX "\\r\\n" followed by RX ">"
        // becomes a single "\\r\\n>".
        if (!entries.empty() && m.captured(1) == "RX" && entries.back().first == "RX")
            entries.back().second += m.captured(2);
        else
            entries.emplace_back(m.captured(1), m.captured(2));
    }
    return entries;
}

// Runs a two-line script over TCP. Port 0 lets the unit pick its own port, which where() returns.
TEST(RunTranscript, ShortScriptLineByLine) {
    RunFolder folder;
    folder.write("hello.sld", "_SC \"HELLO\"\n_QC \"VER\"\n");
    UnitProcess unit({"--tcp", "0", "--loader-mode", "--version", "3.10"});
    ASSERT_TRUE(unit.started());
    ZarvexRun run(folder.path(""),
                  {"hello.sld", "-p", "tcp://127.0.0.1:" + QString::fromStdString(unit.where()), "-q",
                   "--transcript", "session.txt"});
    ASSERT_TRUE(run.waitForEnd());
    ASSERT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();
    bool wellFormed = false;
    const auto entries = transcriptEntries(folder.path("session.txt"), wellFormed);
    EXPECT_TRUE(wellFormed) << "every line is '<UTC time> TX|RX|EV <text>'";
    ASSERT_FALSE(entries.empty());
    // The transcript opens with an EV line naming the script by its absolute path.
    EXPECT_EQ(entries[0],
              std::make_pair(QString("EV"), "run " + QFileInfo(folder.path("hello.sld")).absoluteFilePath()));
    // Before the script: the connection's prompt checks and the run's probe, each a CR.
    std::size_t at = 1;
    // The lines before the next EV may only be received text or sent text beginning with an
    // escaped CR. The loop leaves `at` on that EV.
    for (; at < entries.size() && entries[at].first != "EV"; ++at)
        EXPECT_TRUE(entries[at].first == "RX" || entries[at].second.startsWith("\\r"))
            << entries[at].second.toStdString();
    // The transcript shows CR and LF as the two-character escapes "\\r" and "\\n". The query's
    // text and its line end are logged as separate TX lines.
    const std::vector<std::pair<QString, QString>> expected = {
        {"EV", "script started"},
        {"TX", "HELLO\\r"},
        {"RX", "\\r\\n>"},
        {"TX", "VER"},
        {"TX", "\\r\\n"}, // over TCP a query's line end is CR LF
        {"RX", "\\r\\n3.10\\r\\n>"},
        {"EV", "query: VER reply: 3.10"},
        {"EV", "run ended ok, exit 0"},
    };
    // An ASSERT here, so the loop below never indexes past the end of the entries.
    ASSERT_EQ(entries.size() - at, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(entries[at + i], expected[i]) << "line " << at + i;
}

// Loads a 64000-byte image at 921600 baud on both ends, with the record written to a file and
// progress written as lines.
TEST(RunRecord, LoadAt921600BaudOnAPseudoTerminal) {
    RunFolder folder;
    const QByteArray image = folder.writeImage("fw.bin", 64000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    UnitProcess unit({"--pty", "--baud", "921600"});
    ASSERT_TRUE(unit.started());
    ZarvexRun run(folder.path(""), {"load.sld", "-p", QString::fromStdString(unit.where()), "--baud",
                                    "921600", "-q", "--progress", "lines", "--json", "result.json"});
    ASSERT_TRUE(run.waitForEnd());
    ASSERT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();
    const QJsonObject r = readJson(folder.path("result.json"));
    EXPECT_EQ(r.value("link").toObject().value("baud").toInt(), 921600);
    EXPECT_EQ(r.value("loads").toArray().at(0).toObject().value("bytes_sent").toInt(), 64000);
    // Progress lines go to stderr. The final one reports the full size at 100%.
    EXPECT_TRUE(run.stdErr().contains("Upload fw.bin: 64000 of 64000 bytes (100%)")) << "progress lines";
    ASSERT_TRUE(unit.waitForEvents("image", 1));
    EXPECT_EQ(unit.events("image")[0].value("verdict").toString(), "ok");
}

} // namespace
