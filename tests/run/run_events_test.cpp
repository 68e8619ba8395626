// `zarvex run --events`: the stream of a good load against the unit model in process,
// checked event by event, and stdout given over to the stream with `--events -`.

#include "app/record/transcript.h"
#include "app/run/events_file.h"
#include "run_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

using namespace zarvex::test;

namespace {

QString sum16Hex(const QByteArray& bytes) {
    unsigned sum = 0;
    for (const char c : bytes)
        sum = (sum + static_cast<unsigned char>(c)) & 0xFFFF;
    return QString::number(sum, 16);
}

// An event as the test expects it: its name and the fields it checks.
struct Expected {
    QString event;
    QJsonObject fields;
};

TEST(RunEvents, GoodLoadEventByEvent) {
    RunFolder folder;
    const QByteArray image = folder.writeImage("fw.bin", 4500);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    ZarvexRun run(folder.path(""), {"load.sld", "-q", "--progress", "none", "-p", "sim", "--json",
                                    "result.json", "--events", "events.jsonl"});
    ASSERT_TRUE(run.waitForEnd());
    ASSERT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();
    const QJsonObject record = readJson(folder.path("result.json"));
    const std::vector<QJsonObject> events = readEvents(folder.path("events.jsonl"));

    const QString script = QFileInfo(folder.path("load.sld")).absoluteFilePath();
    const QString file = QFileInfo(folder.path("fw.bin")).absoluteFilePath();
    const QString sum = sum16Hex(image);
    const QString header = "LF 8000 4500 " + sum + " 1.0";
    auto line = [&](int n, const QString& text) {
        return Expected{"line", {{"file", script}, {"line", n}, {"text", text}}};
    };
    auto status = [](const QString& text) { return Expected{"status", {{"text", text}}}; };
    auto tx = [](const QString& text) { return Expected{"tx", {{"text", text}}}; };
    auto rx = [](const QString& text) { return Expected{"rx", {{"text", text}}}; };
    auto progress = [](int block, int bytes) {
        return Expected{"load-progress",
                        {{"block", block}, {"blocks", 3}, {"bytes_sent", bytes}, {"size", 4500}}};
    };
    const std::vector<Expected> expected = {
        {"run-started",
         {{"schema", "zarvex.event/1"},
          {"script", script},
          {"link", "sim"},
          {"run_id", record.value("run_id")}}},
        // The run's probe: a CR, and the unit's normal prompt.
        tx("\\r"),
        rx("\\r\\n#"),
        {"script-started", {{"file", script}}},
        status("Reading script file. Please wait...."),
        line(2, "_TC \"^M\""),
        tx("\\r"),
        rx("\\r\\n#"),
        tx("LOADR\\r\\n"),
        tx("\\r"),
        rx("\\r\\n>"),
        line(3, "_QC \"VER\""),
        tx("VER"),
        tx("\\r"),
        rx("\\r\\n2.06\\r\\n>"),
        {"query", {{"query", "VER"}, {"reply", "2.06"}}},
        line(4, "_LP 1"),
        line(5, "_LF fw.bin"),
        line(6, "_LA 8000"),
        line(7, "_LV 1.0"),
        line(8, "_LD"),
        {"load-started",
         {{"raw", false},
          {"file", file},
          {"size", 4500},
          {"checksum", sum},
          {"address", "8000"},
          {"version", "1.0"}}},
        tx("\\r"),
        rx("\\r\\n>"),
        tx(header + "\\r"),
        {"header-sent", {{"header", header}}},
        rx(header), // the unit's echo
        status("Reading script file. Please wait...."),
        {"transfer-started", {{"size", 4500}, {"blocks", 3}}},
        progress(1, 2000),
        progress(2, 4000),
        progress(3, 4500),
        {"transfer-ended", {}},
        rx("\\r\\nOK\\r\\n>"),
        status("Waiting for prompt.."),
        status("Waiting for prompt...."),
        status("Waiting for prompt......"),
        tx("\\r"),
        rx("\\r\\n>"),
        {"load-ended", {{"result", "ok"}, {"bytes_sent", 4500}, {"error_code", QJsonValue::Null}}},
        status(" "),
        status("SUCCESS. Reading script file complete"),
        {"run-ended",
         {{"result", "ok"},
          {"exit_code", 0},
          {"error_code", QJsonValue::Null},
          {"error_at", QJsonValue::Null}}},
    };
    const QRegularExpression utc(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
    ASSERT_EQ(events.size(), expected.size());
    QString previous;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QJsonObject& got = events[i];
        EXPECT_EQ(got.value("event").toString(), expected[i].event) << "event " << i;
        for (auto field = expected[i].fields.begin(); field != expected[i].fields.end(); ++field)
            EXPECT_EQ(got.value(field.key()), field.value())
                << "event " << i << " (" << expected[i].event.toStdString()
                << "): " << field.key().toStdString();
        const QString t = got.value("t").toString();
        EXPECT_TRUE(utc.match(t).hasMatch()) << "event " << i << ": " << t.toStdString();
        EXPECT_GE(t, previous) << "event " << i << ": in the order they happened";
        previous = t;
    }
}

// With --events - stdout holds the stream and nothing else, not even the unit's output.
// A load-progress line is written by hand, once a block; it must read byte for byte as the
// JSON writer writes every other event, at the edges of its figures too.
TEST(RunEvents, ProgressLinesAsTheJsonWriterWritesThem) {
    const std::vector<zarvex::LoadProgressEvent> cases = {
        {2000, 1048576, 1, 525, 2000, true},
        {0, 0, 1, 1, 0, false},
        {1048576, 1048576, 525, 525, 576, true},
        {std::int64_t(1) << 40, (std::int64_t(1) << 40) + 7, 2147483647, 2147483647, 4000, true},
        {1000000000000, 1000000000000, 1, 1, 1, true}, // a round figure stays an integer
        {-1, 5, -3, 0, 0, false},                      // written by the JSON writer
        {(std::int64_t(1) << 53) + 1, std::int64_t(1) << 60, 1, 1, 1, true}, // likewise
    };
    zarvex::EventsFile file;
    for (const std::string time : {"2026-12-14T03:21:31.929Z", "a \"quoted\" \\ time"})
        for (const zarvex::LoadProgressEvent& e : cases) {
            const zarvex::Event event = e;
            QJsonObject object = file.fields(event);
            object["t"] = QString::fromStdString(time);
            object["event"] = "load-progress";
            EXPECT_EQ(file.line(event, time), QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n')
                << e.bytesSent << " " << time;
        }
}

QByteArray fileText(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Pumps the event loop until `path` holds `wanted`, for at most `ms`.
bool reachesDisk(const QString& path, const QByteArray& wanted, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!fileText(path).contains(wanted)) {
        if (waited.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A load's block lines are written together, not flushed one by one: a reader tailing the
// files still sees the last of them on disk soon after it, without a later event to carry it,
// and any other event carries every block line before it to disk at once.
TEST(RunEvents, BlockLinesReachTheDiskWithoutALaterEvent) {
    QTemporaryDir dir;
    const QString eventsPath = dir.filePath("events.jsonl");
    const QString transcriptPath = dir.filePath("transcript.txt");
    zarvex::EventsFile events;
    zarvex::Transcript transcript;
    std::string error;
    ASSERT_TRUE(events.open(eventsPath.toStdString(), error)) << error;
    ASSERT_TRUE(transcript.open(transcriptPath.toStdString(), error)) << error;
    const auto take = [&](const zarvex::Event& event) {
        events.take(event);
        transcript.take(event);
    };
    take(zarvex::LoadStartedEvent{});
    for (int block = 1; block <= 3; ++block) {
        take(zarvex::LoadProgressEvent{2000 * block, 8000, block, 4, 2000, true});
        transcript.received(block == 3 ? "ready>" : "*");
    }
    // Well within a run's patience, and far above the flush interval.
    EXPECT_TRUE(reachesDisk(eventsPath, "\"block\":3,", 5000));
    EXPECT_TRUE(reachesDisk(transcriptPath, "EV block 3/4 2000 bytes\n", 5000));
    EXPECT_TRUE(reachesDisk(transcriptPath, " RX ready>\n", 5000)) << "the unit's reply after the last";

    take(zarvex::LoadProgressEvent{8000, 8000, 4, 4, 2000, true});
    take(zarvex::LoadEndedEvent{});
    // No pumping: the load's end is flushed as it happens, the last block line with it.
    EXPECT_TRUE(fileText(eventsPath).contains("\"block\":4,"));
    EXPECT_TRUE(fileText(eventsPath).contains("load-ended"));
    EXPECT_TRUE(fileText(transcriptPath).contains("EV block 4/4 2000 bytes\n"));
    EXPECT_TRUE(fileText(transcriptPath).contains("EV load ended"));
}

TEST(RunEvents, StdoutCarriesOnlyTheStream) {
    RunFolder folder;
    folder.writeImage("fw.bin", 3000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    ZarvexRun run(folder.path(""), {"load.sld", "--progress", "lines", "-p", "sim", "--events", "-"});
    ASSERT_TRUE(run.waitForEnd());
    ASSERT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();
    const QList<QByteArray> lines = run.stdOut().trimmed().split('\n');
    ASSERT_GT(lines.size(), 2);
    for (const QByteArray& line : lines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        EXPECT_TRUE(error.error == QJsonParseError::NoError && document.isObject()) << line.toStdString();
    }
    EXPECT_TRUE(lines.front().contains("\"event\":\"run-started\""));
    EXPECT_TRUE(lines.back().contains("\"event\":\"run-ended\""));
    EXPECT_TRUE(run.stdErr().contains("Upload fw.bin: 3000 of 3000 bytes (100%)"))
        << "progress stays on stderr";
}

// Both on stdout is refused before anything runs; the record of the usage error is what
// --json - asks for, and no stream is written.
TEST(RunEvents, EventsAndRecordCannotBothTakeStdout) {
    RunFolder folder;
    folder.write("load.sld", "_SC \"x\"\n");
    ZarvexRun run(folder.path(""), {"load.sld", "-p", "sim", "--events", "-", "--json", "-"});
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.exitCode(), 2);
    const QJsonObject record = QJsonDocument::fromJson(run.stdOut()).object();
    EXPECT_EQ(record.value("result").toString(), "usage");
    EXPECT_EQ(record.value("error_code").toString(), "usage");
    EXPECT_FALSE(run.stdOut().contains("run-started"));
    EXPECT_TRUE(run.stdErr().contains("--events - and --json - cannot both write to stdout"));
}

} // namespace
