#include "app/results/results_command.h"

#include "app/common/text_table.h"
#include "app/common/utc_time.h"
#include "app/database/results_database.h"
#include "app/database/run_recorder.h"
#include "app/results/results_import.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <map>

namespace zarvex {

namespace {

constexpr const char* kWho = "zarvex results";

struct ResultsOptions {
    bool push = false;
    bool migrate = false;
    std::string results;
    std::string from;
    RunFilter filter;
    std::string format = "table";
    bool help = false;
};

std::string readOptions(const std::vector<std::string>& args, ResultsOptions& o) {
    std::size_t i = 0;
    if (!args.empty() && (args[0] == "push" || args[0] == "migrate")) {
        o.push = args[0] == "push";
        o.migrate = args[0] == "migrate";
        i = 1;
    }
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            continue;
        }
        static const std::map<std::string, std::string ResultsOptions::*> kTexts = {
            {"--results", &ResultsOptions::results},
            {"--from", &ResultsOptions::from},
            {"--format", &ResultsOptions::format}};
        static const std::map<std::string, std::optional<std::string> RunFilter::*> kFilters = {
            {"--serial", &RunFilter::serial}, {"--unit", &RunFilter::unitId}, {"--label", &RunFilter::label}};
        const bool known = kTexts.count(arg) || kFilters.count(arg) || arg == "--since";
        if (!known)
            return "unknown option '" + arg + "'";
        if (i + 1 >= args.size())
            return arg + " needs a value";
        const std::string& value = args[++i];
        if (arg == "--since") {
            o.filter.since = utcTimeText(value);
            if (!o.filter.since)
                return "--since takes a date (2026-12-12) or a time (2026-12-12T08:00:00Z), not '" + value +
                       "'";
        } else if (kFilters.count(arg)) {
            o.filter.*kFilters.at(arg) = value;
        } else {
            o.*kTexts.at(arg) = value;
        }
    }
    if (o.format != "table" && o.format != "csv" && o.format != "json")
        return "--format takes table, csv or json, not '" + o.format + "'";
    if (o.push && (o.results.rfind("postgres", 0) != 0))
        return "push needs --results postgresql://USER@HOST:PORT/DB";
    if (!o.push && !o.from.empty())
        return "--from belongs to push";
    if (o.migrate && o.results.empty())
        return "migrate needs --results DB: the database to bring to schema version " +
               std::to_string(kResultsSchemaVersion);
    return {};
}

std::string orEmpty(const std::optional<std::string>& text) {
    return text.value_or(std::string());
}

std::string images(const RunRow& row) {
    std::string names;
    for (const LoadRow& load : row.loads)
        names += (names.empty() ? "" : " ") +
                 QFileInfo(QString::fromStdString(load.file)).fileName().toStdString();
    return names;
}

std::int64_t bytesSent(const RunRow& row) {
    std::int64_t total = 0;
    for (const LoadRow& load : row.loads)
        total += load.bytesSent;
    return total;
}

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

QJsonObject runJson(const RunRow& row) {
    QJsonArray loads;
    for (const LoadRow& load : row.loads)
        loads.append(jsonOf(loadColumns(load)));
    QJsonObject o = jsonOf(runColumns(row));
    o["loads"] = loads;
    return o;
}

void printRuns(const std::vector<RunRow>& rows, const std::string& format) {
    if (format == "json") {
        QJsonArray runs;
        for (const RunRow& row : rows)
            runs.append(runJson(row));
        const QJsonObject doc{{"schema", "zarvex.results/1"}, {"runs", runs}};
        std::cout << QJsonDocument(doc).toJson(QJsonDocument::Indented).toStdString() << std::flush;
        return;
    }
    if (format == "csv") {
        std::cout << csvLine({"run_id",        "station",    "slot",     "port",          "device",
                              "serial",        "started_at", "ended_at", "duration_s",    "script_path",
                              "script_sha256", "images",     "bytes",    "last_reply",    "result",
                              "exit_code",     "error",      "unit_id",  "bundle_sha256", "bundle_label"});
        for (const RunRow& r : rows)
            std::cout << csvLine({r.runId,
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
        std::cout << std::flush;
        return;
    }
    std::vector<TextRow> table;
    for (const RunRow& r : rows)
        table.push_back({r.startedAt, r.station, orEmpty(r.slot), r.port, orEmpty(r.serial),
                         orEmpty(r.unitId), r.result, images(r), std::to_string(bytesSent(r)),
                         seconds(r.durationS), orEmpty(r.error)});
    std::cout << alignedTable({"started_at", "station", "slot", "port", "serial", "unit", "result", "image",
                               "bytes", "seconds", "message"},
                              table)
              << std::flush;
}

int list(const ResultsTarget& target, const ResultsOptions& o) {
    ResultsDatabase db(target);
    std::string error;
    std::optional<std::vector<RunRow>> rows;
    if (db.open(error, false))
        rows = db.select(o.filter, error);
    if (!rows) {
        std::cerr << kWho << ": " << target.text << ": " << error << std::endl;
        return 1;
    }
    printRuns(*rows, o.format);
    return 0;
}

int push(const ResultsTarget& target, const ResultsOptions& o) {
    ResultsTarget local;
    local.text = local.path = o.from.empty() ? unsentRunsPath() : o.from;
    ResultsDatabase source(local);
    std::string error;
    if (o.from.empty() && !QFileInfo::exists(QString::fromStdString(local.path))) {
        std::cerr << kWho << ": no runs are kept (" << local.path << " is not there); nothing to send"
                  << std::endl;
        return 0;
    }
    std::optional<std::vector<RunRow>> rows;
    if (source.open(error, false))
        rows = source.select({}, error);
    if (!rows) {
        std::cerr << kWho << ": " << local.path << ": " << error << std::endl;
        return 1;
    }
    ResultsDatabase server(target);
    if (!server.open(error)) {
        std::cerr << kWho << ": " << target.text << ": " << error << std::endl;
        return 1;
    }
    if (const std::string note = oldSchemaNote(server); !note.empty())
        std::cerr << kWho << ": " << note << std::endl;
    int sent = 0;
    for (const RunRow& row : *rows) {
        bool added = false;
        if (!server.insert(row, added, error)) {
            std::cerr << kWho << ": " << target.text << ": run " << row.runId << ": " << error << " (" << sent
                      << " sent before it)" << std::endl;
            return 1;
        }
        sent += added ? 1 : 0;
    }
    std::cerr << kWho << ": " << sent << " of " << rows->size() << " kept runs sent to " << target.text
              << "; already there: " << rows->size() - std::size_t(sent) << std::endl;
    return 0;
}

// Brings the database to the schema this program writes; run it as the tables' owner.
int migrate(const ResultsTarget& target) {
    ResultsDatabase db(target);
    std::string error;
    std::vector<QString> added;
    if (!db.open(error) || !db.migrate(added, error)) {
        std::cerr << kWho << ": " << target.text << ": " << error << std::endl;
        return 1;
    }
    std::cerr << kWho << ": " << target.text << ": schema version " << kResultsSchemaVersion;
    if (added.empty()) {
        std::cerr << ", nothing to add" << std::endl;
        return 0;
    }
    QStringList names;
    for (const QString& name : added)
        names << name;
    std::cerr << "; added " << names.join(", ").toStdString() << std::endl;
    return 0;
}

} // namespace

int resultsCommand(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "import")
        return resultsImportCommand({args.begin() + 1, args.end()});
    ResultsOptions o;
    if (const std::string problem = readOptions(args, o); !problem.empty()) {
        std::cerr << kWho << ": " << problem << "\nTry 'zarvex results --help'." << std::endl;
        return 2;
    }
    if (o.help) {
        std::cout << kResultsUsageText;
        return 0;
    }
    std::string error;
    const auto target = readResultsTarget(o.results.empty() ? "results.sqlite" : o.results, error);
    if (!target) {
        std::cerr << kWho << ": " << error << std::endl;
        return 2;
    }
    if (o.migrate)
        return migrate(*target);
    return o.push ? push(*target, o) : list(*target, o);
}

} // namespace zarvex
