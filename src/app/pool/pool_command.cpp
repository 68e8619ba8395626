/*
 * Runs the pool command in a fixed order: parse the options, resolve the results database
 * (results.sqlite by default), and for create read and check the whole new pool, all before the
 * database is opened; then run one action. Each step reports on stderr and maps its result to the
 * exit status: 0 done, 1 database failure, 2 refused input. A new pool's values reach the catalog
 * as a ValueSource. That is a callable that fills in the next value and returns false once none
 * are left, so range and MAC pools are generated one value at a time.
 */
#include "app/pool/pool_command.h"

#include "app/pool/pool_options.h"
#include "app/pool/pool_report.h"
#include "app/pool/value_import.h"
#include "app/pool/value_patterns.h"

#include <iostream>

namespace zarvex {

namespace {

constexpr const char* kWho = "zarvex pool";
constexpr int kDone = 0;
constexpr int kDatabaseFailed = 1;
constexpr int kRefused = 2;

using Action = PoolOptions::Action;

// Every refusal prints its reason after the command's name and ends with status 2.
int refused(const std::string& why) {
    std::cerr << kWho << ": " << why << std::endl;
    return kRefused;
}

// An empty result means success. A problem marked badInput counts as refused (2), and any other
// problem as a database failure (1).
int outcome(const CatalogResult& problem) {
    if (!problem)
        return kDone;
    std::cerr << kWho << ": " << problem->message << std::endl;
    return problem->badInput ? kRefused : kDatabaseFailed;
}

// The values of a vector, one after another.
ValueSource valuesOf(std::vector<NewValue> values) {
    // `at` counts the values handed out so far. Each call moves one value out, so every value is
    // given once, and every call after the last one returns false.
    return [values = std::move(values), at = std::size_t(0)](NewValue& next) mutable {
        if (at >= values.size())
            return false;
        next = std::move(values[at++]);
        return true;
    };
}

// The pool the options describe and its values, read and checked before the database is
// opened; nullopt with `error`.
std::optional<std::pair<PoolSpec, ValueSource>> newPool(const PoolOptions& o, std::int64_t& size,
                                                        std::string& error) {
    // The range is tried first, then the MAC, and otherwise the import file. readPoolOptions lets
    // create through only with exactly one of --range, --mac and --import, so the import branch is
    // reached only with --import.
    PoolSpec spec;
    spec.name = o.name;
    // With no --warn-below the pool stores 0, which the options describe as never warn.
    spec.warnBelow = o.warnBelow.value_or(0);
    if (!o.range.empty()) {
        const std::optional<NumberRange> range = readNumberRange(o.range, error);
        const std::optional<ValuePattern> pattern =
            range ? ValuePattern::read(o.pattern, *range, error) : std::nullopt;
        if (!pattern)
            return std::nullopt;
        spec.kind = PoolKind::Range;
        spec.pattern = o.pattern;
        // The count is inclusive: the range 5..9 gives 9 - 5 + 1 = 5 values.
        size = std::int64_t(range->last - range->first + 1);
        return std::pair(spec, ValueSource([pattern = *pattern, n = range->first, last = range->last,
                                            done = false](NewValue& next) mutable {
                             if (done)
                                 return false;
                             next = NewValue{pattern.format(n), 0};
                             // The end is found by equality with last, so 5..9 yields 5, 6, 7, 8,
                             // 9 and then false.
                             done = n == last;
                             ++n;
                             return true;
                         }));
    }
    if (!o.mac.empty()) {
        const std::optional<std::uint64_t> first = readMac(o.mac, error);
        if (!first)
            return std::nullopt;
        // --count can be read without a check here, because checkCreate refuses --mac without
        // --count and readValue accepts only 1 or more.
        const std::uint64_t count = std::uint64_t(*o.count);
        if (count > kMaxGeneratedValues) {
            error = "--count: a pool holds at most " + std::to_string(kMaxGeneratedValues) + " values";
            return std::nullopt;
        }
        // This compares the room left after the first address, not the sum first + count - 1.
        // Count is at least 1, so count - 1 does not wrap. With first = kLastMac - 2, a count of 3
        // passes (2 > 2 is false) and a count of 4 is refused.
        if (count - 1 > kLastMac - *first) {
            error = "--mac " + o.mac + " --count " + std::to_string(count) + ": the addresses would pass " +
                    macText(kLastMac);
            return std::nullopt;
        }
        spec.kind = PoolKind::Mac;
        spec.macFirst = *first;
        // The last address is inclusive: a count of 3 gives first, first + 1 and first + 2.
        spec.macLast = *first + count - 1;
        size = std::int64_t(count);
        return std::pair(spec, ValueSource([n = spec.macFirst, last = spec.macLast](NewValue& next) mutable {
                             if (n > last)
                                 return false;
                             // n++ moves n past last after the final address, so the next call
                             // returns false.
                             next = NewValue{macText(n++), 0};
                             return true;
                         }));
    }
    // An import file is read whole into memory before the pool is made.
    std::optional<std::vector<NewValue>> values = readImportFile(o.importFile, error);
    if (!values)
        return std::nullopt;
    spec.kind = PoolKind::Import;
    // Only imported pools carry a secret flag; checkCreate refuses --secret with any other source.
    spec.secret = o.secret;
    size = std::int64_t(values->size());
    return std::pair(spec, valuesOf(std::move(*values)));
}

// `size` is the count newPool worked out. The summary line is printed only when the catalog
// reports success.
int create(PoolCatalog& catalog, const std::pair<PoolSpec, ValueSource>& pool, std::int64_t size) {
    const int status = outcome(catalog.create(pool.first, pool.second));
    if (status == kDone)
        std::cerr << kWho << ": made the pool '" << pool.first.name << "' of " << size << " values ("
                  << poolKindName(pool.first.kind) << (pool.first.secret ? ", secret" : "") << ")"
                  << std::endl;
    return status;
}

int add(PoolCatalog& catalog, const PoolOptions& o) {
    std::string error;
    std::optional<std::vector<NewValue>> values = readImportFile(o.file, error);
    if (!values)
        return refused(error);
    // The count is taken before the move, because valuesOf takes the vector's contents.
    const std::size_t count = values->size();
    const int status = outcome(catalog.add(o.name, valuesOf(std::move(*values))));
    if (status == kDone)
        std::cerr << kWho << ": added " << count << " values to the pool '" << o.name << "'" << std::endl;
    return status;
}

int status(PoolCatalog& catalog, const PoolOptions& o) {
    std::string error;
    // held is read only if levels succeeded. A failure of either leaves held empty and `error`
    // holding the message, which is reported as a database failure (badInput false).
    const auto levels = catalog.levels(o.name, error);
    const auto held = levels ? catalog.held(o.name, error) : std::nullopt;
    if (!held)
        return outcome(CatalogProblem{false, error});
    // An empty name asks for every pool, so an empty list is refused only for a named pool that
    // does not exist.
    if (!o.name.empty() && levels->empty())
        return refused("there is no pool '" + o.name + "'");
    printPoolStatus(*levels, *held, o.format, std::cout);
    return kDone;
}

int list(PoolCatalog& catalog, const PoolOptions& o) {
    bool secret = false;
    std::vector<std::string> values;
    const bool json = o.format == "json";
    // Table output prints each value as it arrives, while JSON collects the values first.
    // forEachValue fills `secret` through its reference. When it is set, the JSON below carries no
    // values list and a note on stderr explains why.
    const CatalogResult problem =
        catalog.forEachValue(o.name, o.state, secret, [&](const std::string& value) {
            if (json)
                values.push_back(value);
            else
                std::cout << value << "\n";
        });
    if (problem)
        return outcome(problem);
    std::string error;
    const auto levels = catalog.levels(o.name, error);
    // An empty levels list is also reported as a database failure, with whatever `error` holds.
    if (!levels || levels->empty())
        return outcome(CatalogProblem{false, error});
    const PoolLevel& level = levels->front();
    // The count reported is the level for the chosen state. Any state other than free or taken
    // reads sent, the only other value readPoolOptions lets through.
    const std::int64_t count = o.state == "free" ? level.free : o.state == "taken" ? level.taken : level.sent;
    if (json)
        printPoolValuesJson(o.name, o.state, secret, values, count, std::cout);
    if (secret)
        std::cerr << kWho << ": the pool '" << o.name << "' is secret: its values are not listed (" << count
                  << " " << o.state << ")" << std::endl;
    return kDone;
}

// Burn marks a run's taken values as sent; release returns them to free. `moved` receives how many
// values changed.
int settleRun(PoolCatalog& catalog, const PoolOptions& o) {
    std::int64_t moved = 0;
    const bool burn = o.action == Action::Burn;
    const int status =
        outcome(burn ? catalog.burn(o.name, o.runId, moved) : catalog.release(o.name, o.runId, moved));
    if (status != kDone)
        return status;
    // A run that holds nothing of the pool ends with status 1, even though the database worked,
    // because nothing changed.
    if (moved == 0) {
        std::cerr << kWho << ": the run " << o.runId << " holds no taken value of the pool '" << o.name
                  << "': nothing changed" << std::endl;
        return kDatabaseFailed;
    }
    std::cerr << kWho << ": " << moved << (moved == 1 ? " value" : " values") << " of the pool '" << o.name
              << "' taken by " << o.runId << (burn ? " marked sent (burnt)" : " returned to free")
              << std::endl;
    return kDone;
}

// Create never reaches this switch, because poolCommand handles it first. If it did, the status
// would be 2.
int act(PoolCatalog& catalog, const PoolOptions& o) {
    switch (o.action) {
    case Action::Add:
        return add(catalog, o);
    case Action::Status:
        return status(catalog, o);
    case Action::List:
        return list(catalog, o);
    case Action::Set: {
        const int done = outcome(catalog.setWarnBelow(o.name, *o.warnBelow));
        if (done == kDone)
            std::cerr << kWho << ": the pool '" << o.name << "' warns below " << *o.warnBelow
                      << " free values" << std::endl;
        return done;
    }
    case Action::Release:
    case Action::Burn:
        return settleRun(catalog, o);
    case Action::Create:
        break;
    }
    return kRefused;
}

} // namespace

int poolCommand(const std::vector<std::string>& args) {
    PoolOptions o;
    // Usage problems are caught before anything is opened, and each one returns 2 with a pointer
    // to --help.
    if (const std::string problem = readPoolOptions(args, o); !problem.empty()) {
        std::cerr << kWho << ": " << problem << " (zarvex pool --help shows how)" << std::endl;
        return kRefused;
    }
    // When help is set, readPoolOptions has skipped its positional and per-action checks, so the
    // usage text is printed even if those were not met.
    if (o.help) {
        std::cout << kPoolUsageText;
        return kDone;
    }
    std::string error;
    const std::optional<ResultsTarget> target =
        readResultsTarget(o.results.empty() ? "results.sqlite" : o.results, error);
    if (!target)
        return refused(error);
    // A new pool is read and checked whole before the database is touched.
    std::optional<std::pair<PoolSpec, ValueSource>> pool;
    std::int64_t size = 0;
    // `pool` is filled only for create and stays empty otherwise. The last line dereferences it
    // only for create.
    if (o.action == Action::Create && !(pool = newPool(o, size, error)))
        return refused(error);
    PoolCatalog catalog(*target);
    if (!catalog.open(error, o.action == Action::Create)) {
        std::cerr << kWho << ": " << target->text << ": " << error << std::endl;
        return kDatabaseFailed;
    }
    // Create gets the pool already checked above; every other action goes through act.
    return o.action == Action::Create ? create(catalog, *pool, size) : act(catalog, o);
}

} // namespace zarvex
