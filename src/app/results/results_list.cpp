/*
 * Three ways to write a list of runs, chosen by runListWriter from the format text: each writes a
 * run as soon as add receives it and closes its output in finish. TableList passes a subset of the
 * columns to StreamedTable, CsvList writes a header line and then one CSV line per run, and
 * JsonList writes the "zarvex.results/1" document by hand, indenting each run's Qt JSON to its
 * place in the "runs" array. The helper functions turn a run's loads into file names and a byte
 * total, and seconds into text.
 */
#include "app/results/results_list.h"

#include "app/common/text_table.h"
#include "app/record/results_database.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <ostream>

namespace zarvex {

namespace {

std::string orEmpty(const std::optional<std::string>& text) {
    return text.value_or(std::string());
}

// The file names of the loads without their folders, separated by spaces: loads "/a/boot.bin" and
// "/a/app.bin" give "boot.bin app.bin".
std::string images(const RunRow& row) {
    std::string names;
    for (const LoadRow& load : row.loads)
        names += (names.empty() ? "" : " ") +
                 QFileInfo(QString::fromStdString(load.file)).fileName().toStdString();
    return names;
}

// The bytes of all the run's loads added up; 0 for a run without loads.
std::int64_t bytesSent(const RunRow& row) {
    std::int64_t total = 0;
    for (const LoadRow& load : row.loads)
        total += load.bytesSent;
    return total;
}

// One decimal: 12.345 gives "12.3".
std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", s);
    return text;
}

QJsonObject jsonOf(const Columns& columns) {
    QJsonObject o;
    for (const auto& [name, v] : columns)
        o[name] = v.isNull() ? QJsonValue() : QJsonValue::fromVariant(v);
    return o;
}

class TableList : public RunListWriter {
public:
    explicit TableList(std::ostream& out)
        : table_(out, {"started_at", "station", "slot", "port", "serial", "unit", "result", "image", "bytes",
                       "seconds", "message"}) {}
    void add(const RunRow& r) override {
        table_.add({r.startedAt, r.station, orEmpty(r.slot), r.port, orEmpty(r.serial), orEmpty(r.unitId),
                    r.result, images(r), std::to_string(bytesSent(r)), seconds(r.durationS),
                    orEmpty(r.error)});
    }
    void finish() override { table_.finish(); }

private:
    StreamedTable table_;
};

class CsvList : public RunListWriter {
public:
    explicit CsvList(std::ostream& out) : out_(out) {
        // The header's order must match the fields written in add, one for one.
        out_ << csvLine({"run_id",        "station",    "slot",     "port",          "device",
                         "serial",        "started_at", "ended_at", "duration_s",    "script_path",
                         "script_sha256", "images",     "bytes",    "last_reply",    "result",
                         "exit_code",     "error",      "unit_id",  "bundle_sha256", "bundle_label"});
    }
    void add(const RunRow& r) override {
        out_ << csvLine({r.runId,
                         r.station,
                         orEmpty(r.slot),
                         r.port,
                         orEmpty(r.device),
                         orEmpty(r.serial),
                         r.startedAt,
                         r.endedAt,
                         seconds(r.durationS),
                         r.scriptPath,
                         orEmpty(r.scriptSha256),
                         images(r),
                         std::to_string(bytesSent(r)),
                         orEmpty(r.lastReply),
                         r.result,
                         std::to_string(r.exitCode),
                         orEmpty(r.error),
                         orEmpty(r.unitId),
                         orEmpty(r.bundleSha256),
                         orEmpty(r.bundleLabel)});
    }
    void finish() override { out_ << std::flush; }

private:
    std::ostream& out_;
};

// The document Qt would indent as a whole, written a run at a time: {"runs": [...], "schema": ...}.
class JsonList : public RunListWriter {
public:
    // The opening is written at construction, so finish yields a whole document even when no run
    // was added.
    explicit JsonList(std::ostream& out) : out_(out) { out_ << "{\n    \"runs\": ["; }
    void add(const RunRow& row) override {
        QJsonArray loads;
        for (const LoadRow& load : row.loads)
            loads.append(jsonOf(listedLoadColumns(load)));
        QJsonObject o = jsonOf(listedRunColumns(row));
        o["loads"] = loads;
        const QList<QByteArray> lines =
            QJsonDocument(o).toJson(QJsonDocument::Indented).trimmed().split('\n');
        // A comma goes before every run but the first.
        out_ << (first_ ? "\n" : ",\n");
        for (qsizetype i = 0; i < lines.size(); ++i)
            out_ << (i > 0 ? "\n" : "") << "        " << lines[i].toStdString();
        first_ = false;
    }
    void finish() override {
        // Without runs the array closes on the same line, "[]"; after runs the "]" goes on its own
        // line, indented four spaces.
        out_ << (first_ ? "" : "\n    ") << "],\n    \"schema\": \"zarvex.results/1\"\n}\n" << std::flush;
    }

private:
    std::ostream& out_;
    bool first_ = true;
};

} // namespace

std::unique_ptr<RunListWriter> runListWriter(const std::string& format, std::ostream& out) {
    if (format == "json")
        return std::make_unique<JsonList>(out);
    if (format == "csv")
        return std::make_unique<CsvList>(out);
    // Any other format gives the table; checkCombination has already rejected everything but
    // table, csv and json.
    return std::make_unique<TableList>(out);
}

} // namespace zarvex
