/*
 * Runs `zarvex results import`: its own options take one folder and an optional --results; the
 * folder is made absolute from the current directory, and the database is chosen from --results,
 * else the station database of the folder, else results.sqlite. importRecords records the runs,
 * passing each record to UnitDataSettler, which opens the pool store at the first record that
 * carries unit data and settles that run's values from its record, counting settled, killed and
 * failed runs. The exit status is 0 only when the import report is complete and no run's unit data
 * failed to settle.
 */
#include "app/results/results_import.h"

#include "app/record/record_import.h"
#include "app/record/results_database.h"
#include "app/results/results_command.h"
#include "app/unit_data/recorded_unit_data.h"

#include <QDir>
#include <QFileInfo>

#include <iostream>

namespace zarvex {

namespace {

constexpr const char* kWho = "zarvex results";

struct ImportOptions {
    std::string folder;
    std::string results;
    bool help = false;
};

// Any argument that starts with "-" and is not a known option is rejected, as is a second folder;
// --help alone needs no folder.
std::string readOptions(const std::vector<std::string>& args, ImportOptions& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--results") {
            if (i + 1 >= args.size())
                return "--results needs a value";
            o.results = args[++i];
        } else if (arg.rfind("-", 0) == 0) {
            return "import: unknown option '" + arg + "'";
        } else if (!o.folder.empty()) {
            return "import takes one folder, not also '" + arg + "'";
        } else {
            o.folder = arg;
        }
    }
    if (o.folder.empty() && !o.help)
        return "import needs a folder: zarvex results import DIR";
    return {};
}

// The unit data of the imported runs, settled from their records in the database's pools,
// which are opened at the first record that took values.
class UnitDataSettler {
public:
    explicit UnitDataSettler(ResultsTarget target) : target_(std::move(target)) {}

    void settle(const QJsonObject& record) {
        const std::optional<RecordedUnitData> data = recordedUnitData(record);
        if (!data)
            return;
        std::string error;
        // The store is opened at most once: after it opens, after an open fails (openError_ set)
        // or after it reports no pools, no new attempt is made.
        if (!store_ && openError_.empty() && !noPools_ &&
            !(store_ = PoolStore::open(target_, error, noPools_)))
            openError_ = error;
        // A database without pools gave no run a value (a run on --port sim makes its own).
        if (noPools_)
            return;
        const std::optional<Failure> failure =
            store_ ? settleFromRecord(*store_, *data) : Failure{ErrorCode::PoolUnavailable, openError_};
        if (failure) {
            std::cerr << kWho << ": the unit data of run " << data->runId.toStdString()
                      << " is not settled: " << failure->message << std::endl;
            ++failed_;
        } else {
            // A run that ended by itself counts as settled; any other counts as killed.
            ++(data->endedByItself ? settled_ : killed_);
        }
    }

    // A line for the runs settled; false when some could not be.
    bool report() const {
        // The line is printed only when some run was settled; the failed runs were already
        // reported one by one in settle.
        if (settled_ + killed_ > 0)
            std::cerr
                << kWho << ": settled the unit data of " << settled_ + killed_ << " runs (" << killed_
                << " killed: only what their records list as sent; the rest stays taken, see zarvex pool "
                   "status)"
                << std::endl;
        // False when at least one run's unit data was not settled.
        return failed_ == 0;
    }

private:
    ResultsTarget target_;
    std::unique_ptr<PoolStore> store_;
    std::string openError_;
    bool noPools_ = false;
    int settled_ = 0;
    int killed_ = 0;
    int failed_ = 0;
};

int usage(const std::string& problem) {
    std::cerr << kWho << ": " << problem << "\nTry 'zarvex results --help'." << std::endl;
    return 2;
}

} // namespace

int resultsImportCommand(const std::vector<std::string>& args) {
    ImportOptions o;
    if (const std::string problem = readOptions(args, o); !problem.empty())
        return usage(problem);
    if (o.help) {
        std::cout << kResultsUsageText;
        return 0;
    }
    const QString folder =
        QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromStdString(o.folder)));
    if (!QFileInfo(folder).isDir())
        return usage(o.folder + ": there is no folder here");
    // Without --results: the station's own database, else that of `zarvex results`.
    const std::string given =
        !o.results.empty() ? o.results : stationDatabase(folder).value_or("results.sqlite");
    std::string error;
    const auto target = readResultsTarget(given, error);
    if (!target)
        return usage(error);
    ResultsDatabase db(*target);
    if (!db.open(error)) {
        std::cerr << kWho << ": " << target->text << ": " << error << std::endl;
        return 1;
    }
    UnitDataSettler unitData(*target);
    const ImportReport report =
        importRecords(folder, db, {}, [&](const QJsonObject& record) { unitData.settle(record); });
    printImportProblems(report, std::cerr, kWho);
    std::cout << importLine(report) << std::endl;
    const bool settled = unitData.report();
    // Both must hold: every readable record is in the database and no unit data failed to settle.
    return report.complete() && settled ? 0 : 1;
}

} // namespace zarvex
