/*
 * Runs `zarvex results`: the word "import" goes to its own command before any option is read;
 * otherwise the options are read and checked, the database is named by --results (results.sqlite
 * without it), and the work is chosen in this order: --data, then migrate, push, or one of the
 * reading actions. Reading opens the database and either streams the runs through a RunListWriter
 * or prints a summary or the failures. Push sends runs from the local spool, or from the database
 * that --from names. Every error goes to stderr with the "zarvex results" prefix; database
 * problems end with 1, usage problems with 2.
 */
#include "app/results/results_command.h"

#include "app/record/results_database.h"
#include "app/record/run_spool.h"
#include "app/results/results_data.h"
#include "app/results/results_import.h"
#include "app/results/results_list.h"
#include "app/results/results_options.h"
#include "app/results/results_report.h"

#include <QFileInfo>
#include <QStringList>

#include <iostream>

namespace zarvex {

namespace {

constexpr const char* kWho = "zarvex results";

using Action = ResultsOptions::Action;

// Prints the target and the error and gives 1, the exit status for a database that could not be
// read or written, so callers can return its result as it is.
int failed(const ResultsTarget& target, const std::string& error) {
    std::cerr << kWho << ": " << target.text << ": " << error << std::endl;
    return 1;
}

// The label printSummary is given for the grouping; the return after the switch covers a value
// outside the three cases, so some label is always returned.
const char* byName(SummaryBy by) {
    switch (by) {
    case SummaryBy::Day:
        return "day";
    case SummaryBy::Station:
        return "station";
    case SummaryBy::Script:
        return "script";
    }
    return "day";
}

// The runs stream from one query to the output; nothing holds the list.
int list(ResultsDatabase& db, const ResultsOptions& o) {
    std::string error;
    const std::unique_ptr<RunListWriter> out = runListWriter(o.format, std::cout);
    // Each row goes straight to the writer; the callback gives forEachRun whether std::cout can
    // still be written to.
    const bool read = db.forEachRun(
        o.filter, o.order,
        [&](const RunRow& row) {
            out->add(row);
            return bool(std::cout);
        },
        error);
    // Called even when the query failed, so the writer closes what it began, such as the JSON
    // document's brackets.
    out->finish();
    return read ? 0 : failed(db.target(), error);
}

int report(ResultsDatabase& db, const ResultsOptions& o) {
    std::string error;
    // Any action other than Summary that reaches here is printed as the failures.
    if (o.action == Action::Summary) {
        const auto rows = db.summary(o.filter, o.by, error);
        if (!rows)
            return failed(db.target(), error);
        printSummary(*rows, byName(o.by), o.format, std::cout);
        return 0;
    }
    const auto rows = db.failures(o.filter, error);
    if (!rows)
        return failed(db.target(), error);
    printFailures(*rows, o.format, std::cout);
    return 0;
}

int read(const ResultsTarget& target, const ResultsOptions& o) {
    ResultsDatabase db(target);
    std::string error;
    if (!db.open(error, false))
        return failed(target, error);
    // Only List streams the runs; every other action sent here goes to report.
    return o.action == Action::List ? list(db, o) : report(db, o);
}

int push(const ResultsTarget& target, const ResultsOptions& o) {
    // Without --from the runs come from the local spool file at unsentRunsPath; with --from they
    // come from the database file it names.
    const std::string path = o.from.empty() ? unsentRunsPath() : o.from;
    // A missing spool file means no run was kept, which is not an error: the exit status is 0.
    if (o.from.empty() && !QFileInfo::exists(QString::fromStdString(path))) {
        std::cerr << kWho << ": no runs are kept (" << path << " is not there); nothing to send" << std::endl;
        return 0;
    }
    ResultsDatabase server(target);
    std::string error;
    if (!server.open(error))
        return failed(target, error);
    // A note about the server's schema is only shown; the push goes on.
    if (const std::string note = oldSchemaNote(server); !note.empty())
        std::cerr << kWho << ": " << note << std::endl;
    RunSpool::PushReport sent;
    bool done = false;
    if (o.from.empty()) {
        RunSpool spool(path);
        done = spool.push(server, sent, error, nullptr, kAwaitRestart);
    } else {
        ResultsTarget source;
        // The --from path serves as both the text and the path of a target built here, without
        // readResultsTarget.
        source.text = source.path = path;
        ResultsDatabase from(source);
        done = from.open(error, false) && pushAll(from, server, sent, error, kAwaitRestart);
    }
    // Each refused run is listed, but refusals alone do not change the exit status: only whether
    // the push finished decides it.
    for (const RunSpool::RefusedRun& run : sent.refused)
        std::cerr << kWho << ": not taken: " << run.runId << ": " << run.error << std::endl;
    if (!done) {
        std::cerr << kWho << ": " << target.text << ": " << error << " (" << sent.sent << " sent before it)"
                  << std::endl;
        return 1;
    }
    // The kept runs are those sent plus those already there; with 3 sent and 2 already there it
    // reads "3 of 5 kept runs sent ... already there: 2".
    std::cerr << kWho << ": " << sent.sent << " of " << sent.sent + sent.already << " kept runs sent to "
              << target.text << "; already there: " << sent.already << std::endl;
    return 0;
}

// Brings the database to the schema this program writes; run it as the tables' owner.
int migrate(const ResultsTarget& target) {
    ResultsDatabase db(target);
    std::string error;
    SchemaChange change;
    // A failure to open or to migrate ends with 1; the database is opened without the false flag
    // that the reading actions pass.
    if (!db.open(error) || !db.migrate(change, error))
        return failed(target, error);
    std::cerr << kWho << ": " << target.text << ": schema version " << db.schemaVersion();
    if (change.empty()) {
        std::cerr << ", nothing to add" << std::endl;
        return 0;
    }
    QStringList columns(change.columns.begin(), change.columns.end());
    QStringList objects(change.objects.begin(), change.objects.end());
    if (!columns.isEmpty())
        std::cerr << "; added the columns " << columns.join(", ").toStdString();
    if (!objects.isEmpty())
        std::cerr << "; made " << objects.join(", ").toStdString();
    QStringList filled;
    // Each table filled from existing runs is shown with its count, such as "T (12 rows)" for a
    // table T given 12 rows.
    for (const auto& [table, rows] : change.filled)
        filled << QString("%1 (%2 rows)").arg(table).arg(rows);
    if (!filled.isEmpty())
        std::cerr << "; filled " << filled.join(", ").toStdString() << " from the runs there";
    std::cerr << std::endl;
    return 0;
}

} // namespace

int resultsCommand(const std::vector<std::string>& args) {
    // Checked before readResultsOptions, which does not know "import" and would reject it as an
    // unknown option.
    if (!args.empty() && args[0] == "import")
        return resultsImportCommand({args.begin() + 1, args.end()});
    ResultsOptions o;
    if (const std::string problem = readResultsOptions(args, o); !problem.empty()) {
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
    // --data is handled before the action; checkCombination allows --data only with the list of
    // runs.
    if (!o.data.empty())
        return findUnitData(*target, o.data, o.format);
    switch (o.action) {
    case Action::Migrate:
        return migrate(*target);
    case Action::Push:
        return push(*target, o);
    // Left here are List, Summary and Failures, which read the database.
    default:
        return read(*target, o);
    }
}

} // namespace zarvex
