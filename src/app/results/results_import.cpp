#include "app/results/results_import.h"

#include "app/record/record_import.h"
#include "app/record/results_database.h"
#include "app/results/results_command.h"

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
    const ImportReport report = importRecords(folder, db);
    printImportProblems(report, std::cerr, kWho);
    std::cout << importLine(report) << std::endl;
    return report.complete() ? 0 : 1;
}

} // namespace zarvex
