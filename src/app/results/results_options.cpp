/*
 * Reads the arguments of `zarvex results` into ResultsOptions: an optional action word first, then
 * options, each found in tables that map it to a RunFilter member, a text member of ResultsOptions
 * or a checked number or choice. Values are checked as they are read; when all are read,
 * checkCombination checks the format and which options belong to which action. Each function gives
 * the problem as text, or empty when there is none.
 */
#include "app/results/results_options.h"

#include "app/common/utc_time.h"
#include "app/record/results_schema.h"

#include <QDateTime>

#include <map>

namespace zarvex {

namespace {

using Action = ResultsOptions::Action;

// These words are known only as the first argument; without one, o.action keeps the value
// ResultsOptions starts with.
const std::map<std::string, Action>& actions() {
    static const std::map<std::string, Action> kActions = {{"summary", Action::Summary},
                                                           {"failures", Action::Failures},
                                                           {"push", Action::Push},
                                                           {"migrate", Action::Migrate}};
    return kActions;
}

using FilterField = std::optional<std::string> RunFilter::*;

// These filters keep their value as given, unchecked.
const std::map<std::string, FilterField>& plainFilters() {
    static const std::map<std::string, FilterField> kFilters = {
        {"--serial", &RunFilter::serial}, {"--unit", &RunFilter::unitId},
        {"--label", &RunFilter::label},   {"--station", &RunFilter::station},
        {"--slot", &RunFilter::slot},     {"--script", &RunFilter::script},
        {"--result", &RunFilter::result}, {"--error-code", &RunFilter::errorCode}};
    return kFilters;
}

const std::map<std::string, FilterField>& timeFilters() {
    static const std::map<std::string, FilterField> kFilters = {{"--since", &RunFilter::since},
                                                                {"--until", &RunFilter::until}};
    return kFilters;
}

// "25" sets a limit of 25; "0", "-3" or "ten" are refused.
std::string readLimit(const std::string& value, ResultsOptions& o) {
    bool ok = false;
    const int n = QString::fromStdString(value).toInt(&ok);
    if (!ok || n < 1)
        return "--limit takes a number of runs, 1 or more, not '" + value + "'";
    o.order.limit = n;
    return {};
}

std::string readBy(const std::string& value, ResultsOptions& o) {
    static const std::map<std::string, SummaryBy> kBy = {
        {"day", SummaryBy::Day}, {"station", SummaryBy::Station}, {"script", SummaryBy::Script}};
    const auto at = kBy.find(value);
    if (at == kBy.end())
        return "--by takes day, station or script, not '" + value + "'";
    o.by = at->second;
    return {};
}

// One option with its value; the problem, or empty.
std::string readValue(const std::string& arg, const std::string& value, ResultsOptions& o) {
    if (const auto at = timeFilters().find(arg); at != timeFilters().end()) {
        // utcTimeText gives no value for text it cannot read, and the empty field is the sign of
        // the problem.
        o.filter.*at->second = utcTimeText(value);
        if (!(o.filter.*at->second))
            return arg + " takes a date (2026-12-12) or a time (2026-12-12T08:00:00Z), not '" + value + "'";
        return {};
    }
    if (const auto at = plainFilters().find(arg); at != plainFilters().end()) {
        o.filter.*at->second = value;
        return {};
    }
    if (arg == "--limit")
        return readLimit(value, o);
    if (arg == "--by")
        return readBy(value, o);
    // Stored as given; --format is checked later, in checkCombination, and --data there too.
    static const std::map<std::string, std::string ResultsOptions::*> kTexts = {
        {"--results", &ResultsOptions::results},
        {"--from", &ResultsOptions::from},
        {"--format", &ResultsOptions::format},
        {"--data", &ResultsOptions::data}};
    if (const auto at = kTexts.find(arg); at != kTexts.end()) {
        o.*at->second = value;
        return {};
    }
    return "unknown option '" + arg + "'";
}

// Must name every option that readValue takes: one missing here is reported as unknown before
// readValue sees it.
bool takesValue(const std::string& arg) {
    return timeFilters().count(arg) || plainFilters().count(arg) || arg == "--limit" || arg == "--by" ||
           arg == "--results" || arg == "--from" || arg == "--format" || arg == "--data";
}

std::string checkCombination(const std::vector<std::string>& args, const ResultsOptions& o) {
    if (o.format != "table" && o.format != "csv" && o.format != "json")
        return "--format takes table, csv or json, not '" + o.format + "'";
    // Whether an option is present in the arguments decides, not its value, so one given with a
    // default value still counts.
    const auto given = [&](const char* name) {
        for (const std::string& arg : args)
            if (arg == name)
                return true;
        return false;
    };
    if (o.action == Action::Push && o.results.rfind("postgres", 0) != 0)
        return "push needs --results postgresql://USER@HOST:PORT/DB";
    if (o.action != Action::Push && !o.from.empty())
        return "--from belongs to push";
    if (o.action != Action::Summary && given("--by"))
        return "--by belongs to summary";
    if (o.action != Action::List && (given("--limit") || given("--newest")))
        return "--limit and --newest belong to the list of runs";
    // "=x" is refused (no pool name); "pool=" passes with an empty value.
    if (given("--data") &&
        (o.action != Action::List || o.data.find('=') == std::string::npos || o.data.front() == '='))
        return "--data takes NAME=VALUE (the pool and the value) and belongs to the list of runs";
    if (o.action == Action::Migrate && o.results.empty())
        return "migrate needs --results DB: the database to bring to schema version " +
               std::to_string(kResultsSchemaVersion);
    return {};
}

} // namespace

std::string readResultsOptions(const std::vector<std::string>& args, ResultsOptions& o) {
    std::size_t i = 0;
    // An action word counts only as the first argument; anywhere else it is an unknown option.
    if (!args.empty() && actions().count(args[0])) {
        o.action = actions().at(args[0]);
        i = 1;
    }
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--newest") {
            o.order.newest = true;
        } else if (!takesValue(arg)) {
            return "unknown option '" + arg + "'";
        } else if (i + 1 >= args.size()) {
            return arg + " needs a value";
        } else if (const std::string problem = readValue(arg, args[++i], o); !problem.empty()) {
            return problem;
        }
    }
    // Checked after all arguments are read, and also when --help was given, so a bad combination
    // is reported rather than the help.
    return checkCombination(args, o);
}

} // namespace zarvex
