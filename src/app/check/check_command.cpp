/*
 * Runs the check subcommand. parseCheckOptions turns the arguments into CheckOptions, and
 * CheckRun::execute then checks every settings file first, so that a file setting position 24
 * fixes the load word, and after that each script or release bundle with that word. Every finding
 * goes through report, which counts errors and warnings and either prints one escaped
 * compiler-style line on stderr or collects a JSON object. finish prints the JSON array and the
 * totals and picks the exit status. With --results, the database's pool names are read at most
 * once and shared by all scripts.
 */
#include "app/check/check_command.h"

#include "app/common/escaped_text.h"
#include "app/common/finding_text.h"
#include "app/common/run_bundle.h"
#include "app/settings/config_lines.h"
#include "app/settings/settings_check.h"
#include "app/unit_data/pool_store.h"
#include "platform/bounded_input.h"
#include "release/bundle_reader.h"
#include "script/script_check.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

namespace zarvex {

namespace fs = std::filesystem;

namespace {

// Filled by parseCheckOptions in command-line order; settings holds both the --settings values and
// positional .ini files.
struct CheckOptions {
    std::vector<std::string> scripts;
    std::vector<std::string> settings;
    std::string results; // the database whose pools the scripts' _UD must name
    bool json = false;
    // In finish, makes any warning give exit 1 as an error would.
    bool strict = false;
    bool help = false;
};

// Empty when the command line is understood, else why not.
std::string parseCheckOptions(const std::vector<std::string>& args, CheckOptions& o) {
    // The value lambda may advance i to consume the next argument, so the loop then skips it.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto eq = arg.find('=');
        // Only long options are split at '='. For example "--format=json" gives the name
        // "--format" and the inline value "json", while "-h" or "a=b.sld" keep their whole text as
        // the name.
        const std::string name = arg.starts_with("--") ? arg.substr(0, eq) : arg;
        const bool inline_ = name != arg;
        // Takes the text after '=', else consumes the next argument, else gives nullopt.
        // "--format=" gives an empty inline value, which each option below refuses.
        const auto value = [&]() -> std::optional<std::string> {
            if (inline_)
                return arg.substr(eq + 1);
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        // These two are matched on the whole argument, so "--strict=yes" is not --strict and falls
        // through to the unknown-option branch.
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--strict") {
            o.strict = true;
        } else if (name == "--format") {
            const auto format = value();
            if (!format || (*format != "text" && *format != "json"))
                return "--format takes text or json";
            o.json = *format == "json";
        } else if (name == "--results") {
            const auto target = value();
            if (!target || target->empty())
                return "--results needs a results database";
            o.results = *target;
        } else if (name == "--settings") {
            const auto file = value();
            if (!file || file->empty())
                return "--settings needs a file name";
            o.settings.push_back(*file);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option '" + arg + "'";
        } else if (fs::path(arg).extension() == ".ini") {
            o.settings.push_back(arg);
        } else {
            o.scripts.push_back(arg);
        }
    }
    // --help alone is enough; otherwise at least one file must be named.
    if (o.scripts.empty() && o.settings.empty() && !o.help)
        return "check needs a script or a settings file: zarvex check SCRIPT... [options]";
    return {};
}

void printListing(const std::string& file, const SettingsCheck& check) {
    std::cerr << file << ": the settings as read:\n";
    for (int n = 1; n <= int(check.positions.size()); ++n) {
        const SettingRead& read = check.positions[std::size_t(n - 1)];
        std::string shown = read.line == 0 ? "(no line: the default stays)"
                            : read.value   ? "'" + escapedBytes(*read.value) + "'"
                                           : "(no '=': nothing is set)";
        std::string where = read.line == 0 ? "" : "line " + std::to_string(read.line);
        std::fprintf(stderr, "  %2d %-19s %-9s %s\n", n, settingLabel(n), where.c_str(), shown.c_str());
    }
}

// Keeps a reference to the options, so it must not outlive them; checkCommand uses it as a
// temporary.
class CheckRun {
public:
    explicit CheckRun(const CheckOptions& o) : o_(o) {}

    int execute() {
        // The load word that scripts are checked with unless a settings file sets position 24.
        std::string loadWord = "LF";
        // Settings come first so the load word is known before any script. When several files set
        // position 24, the last one wins.
        for (const std::string& file : o_.settings) {
            // An unreadable file has already been reported by readable and is skipped.
            if (readable(file))
                checkSettingsFile(file, file, loadWord);
        }
        for (const std::string& file : o_.scripts) {
            if (!readable(file))
                continue;
            // loadWord is passed by value here, so a settings file inside one bundle changes only
            // that bundle's script and not the files after it.
            if (looksLikeBundle(QString::fromStdString(file))) {
                checkBundleFile(file, loadWord);
                continue;
            }
            const ScriptCheck check = checkScript(file, loadWord);
            report(check.findings);
            reportUnknownPools(file, check);
        }
        return finish();
    }

private:
    // `shown` is the name the findings give; the load word (position 24) is taken into
    // `loadWord` when the file sets one.
    void checkSettingsFile(const std::string& file, const std::string& shown, std::string& loadWord) {
        // The listing goes to stderr in text mode only, so JSON output holds nothing but the
        // findings.
        SettingsCheck check = checkSettings(file);
        if (!o_.json)
            printListing(shown, check);
        // Index 23 is position 24, which assumes positions holds at least 24 entries. Leading
        // spaces are dropped ("  LF" gives "LF"). A value that is empty or only spaces leaves
        // loadWord as it was.
        if (const auto& word = check.positions[23].value) {
            const auto start = word->find_first_not_of(' ');
            if (start != std::string::npos)
                loadWord = word->substr(start);
        }
        report(renamed(std::move(check.findings), file, shown));
    }

    // A release bundle is checked as a run would take it: whole first (a refusal is an
    // error), then the script inside with the bundle's settings file, unless --settings gave
    // one. Findings name a member as BUNDLE(MEMBER), never the private folder it was read from.
    void checkBundleFile(const std::string& file, std::string loadWord) {
        // Opened as a run opens it. A refused bundle never has its script checked.
        const RunBundle bundle = openRunBundle(file, std::string());
        if (bundle.refusal || !bundle.folder) {
            const std::string why =
                bundle.refusal ? bundle.refusal->message : "the bundle could not be unpacked";
            report({{file, 0, 0, Severity::Error, "bundle-refused", why, ""}});
            return;
        }
        // Member names are made relative to the unpacked script's folder.
        const std::string folder = fs::path(bundle.scriptPath).parent_path().string();
        // For example, bundle "rel.bundle" and script FOLDER/load.sld give "rel.bundle(load.sld)".
        const auto member = [&](const std::string& path) {
            return file + "(" + fs::path(path).lexically_relative(folder).string() + ")";
        };
        // A --settings file given on the command line overrides the bundle's own file, and its
        // load word stays in force.
        if (bundle.settingsPath && o_.settings.empty())
            checkSettingsFile(*bundle.settingsPath, member(*bundle.settingsPath), loadWord);
        const ScriptCheck check = checkScript(bundle.scriptPath, loadWord);
        // FOLDER/ is removed from the messages as well, so no finding shows where the bundle was
        // unpacked.
        report(renamed(check.findings, bundle.scriptPath, member(bundle.scriptPath), folder + "/"));
        reportUnknownPools(member(bundle.scriptPath), check);
    }

    // With --results, a _UD of a pool the database does not hold: the run would fail with
    // pool-unavailable before sending anything.
    void reportUnknownPools(const std::string& file, const ScriptCheck& check) {
        // Without --results or without any _UD pool, the database is never opened.
        if (o_.results.empty() || check.pools.empty())
            return;
        // nullopt means the database could not be read; that has already been said once on stderr.
        const std::optional<std::vector<std::string>> known = poolNames();
        if (!known)
            return;
        std::vector<Finding> unknown;
        // pools and poolLines are parallel by index. Each use of a missing pool is its own error
        // at column 1 of its line, duplicates included.
        for (std::size_t i = 0; i < check.pools.size(); ++i)
            if (std::find(known->begin(), known->end(), check.pools[i]) == known->end())
                unknown.push_back({file, check.poolLines[i], 1, Severity::Error, "unknown-pool",
                                   "the results database holds no pool '" + check.pools[i] +
                                       "': the run fails with pool-unavailable before anything is sent",
                                   ""});
        report(unknown);
    }

    // The pools of --results, read once; nullopt (said once) when the database cannot be seen.
    std::optional<std::vector<std::string>> poolNames() {
        // After a success poolNames_ is set, and after a failure poolsUnseen_ is set, so the
        // database is opened and the failure printed at most once.
        if (poolNames_ || poolsUnseen_)
            return poolNames_;
        std::string error;
        // Both steps share error. When the target cannot be read, no store is opened and that
        // first error is the one shown.
        const std::optional<ResultsTarget> target = readResultsTarget(o_.results, error);
        std::unique_ptr<PoolStore> store = target ? PoolStore::open(*target, error) : nullptr;
        if (!store) {
            poolsUnseen_ = true;
            // Printed directly rather than reported, so it neither counts as an error nor changes
            // the exit status.
            std::cerr << "zarvex check: " << o_.results << ": " << error << "; the pools are not checked"
                      << std::endl;
            return std::nullopt;
        }
        // Emplaced before filling, so a database without levels caches an empty list, and every
        // pool is then unknown.
        poolNames_.emplace();
        for (const PoolLevel& level : store->levels())
            poolNames_->push_back(level.name);
        return poolNames_;
    }

    // The findings of `file` as if they were of `shown`; `hiddenPrefix` is taken out of
    // their messages (an unpacked bundle's private folder).
    static std::vector<Finding> renamed(std::vector<Finding> findings, const std::string& file,
                                        const std::string& shown, const std::string& hiddenPrefix = {}) {
        // Only findings of `file` take the new name. Every occurrence of the prefix is erased, and
        // the search resumes at the same index, which now holds the text that followed.
        for (Finding& f : findings) {
            if (f.file == file)
                f.file = shown;
            if (hiddenPrefix.empty())
                continue;
            for (auto at = f.message.find(hiddenPrefix); at != std::string::npos;
                 at = f.message.find(hiddenPrefix, at))
                f.message.erase(at, hiddenPrefix.size());
        }
        return findings;
    }

    // Only a regular file is read: a folder, a device or a FIFO is refused before it is opened.
    bool readable(const std::string& file) {
        // An empty reason means the file can be read.
        const std::string why = unreadableInputReason(file);
        if (why.empty())
            return true;
        // Makes finish return 2, whatever else is found; the finding also counts as an error.
        unreadable_ = true;
        report({{file, 0, 0, Severity::Error, "unreadable", "cannot be read: " + why, ""}});
        return false;
    }

    void report(const std::vector<Finding>& findings) {
        for (const Finding& f : findings) {
            (f.severity == Severity::Error ? errors_ : warnings_) += 1;
            if (o_.json) {
                // In JSON mode line and column stay numbers, and nothing is printed until finish.
                json_.append(QJsonObject{{"file", QString::fromStdString(f.file)},
                                         {"line", f.line},
                                         {"column", f.column},
                                         {"severity", severityName(f.severity)},
                                         {"rule", QString::fromStdString(f.rule)},
                                         {"message", QString::fromStdString(f.message)}});
            } else {
                // The file's own bytes never reach the terminal as control characters.
                std::cerr << findingLine(f) << "\n";
            }
        }
    }

    int finish() {
        // The array goes to stdout and the totals always go to stderr, so the JSON output stays
        // parseable.
        if (o_.json)
            std::cout << QJsonDocument(json_).toJson(QJsonDocument::Indented).toStdString() << std::flush;
        // For example, count(1, "error") gives "1 error", and count(0, "warning") gives "0
        // warnings".
        const auto count = [](int n, const char* word) {
            return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
        };
        std::cerr << "zarvex check: " << count(errors_, "error") << ", " << count(warnings_, "warning")
                  << std::endl;
        // Status 2 outranks 1: an unreadable file decides the status even when errors were found.
        if (unreadable_)
            return 2;
        if (errors_ > 0 || (o_.strict && warnings_ > 0))
            return 1;
        return 0;
    }

    const CheckOptions& o_;
    QJsonArray json_;
    int errors_ = 0;
    int warnings_ = 0;
    bool unreadable_ = false;
    // Filled on the first successful read; see poolNames.
    std::optional<std::vector<std::string>> poolNames_;
    bool poolsUnseen_ = false;
};

} // namespace

// A parse error gives exit 2. --help prints to stdout and returns 0 without checking any file that
// was also named.
int checkCommand(const std::vector<std::string>& args) {
    CheckOptions options;
    if (const std::string error = parseCheckOptions(args, options); !error.empty()) {
        std::cerr << "zarvex check: " << error << "\nTry 'zarvex check --help'." << std::endl;
        return 2;
    }
    if (options.help) {
        std::cout << kCheckUsageText;
        return 0;
    }
    return CheckRun(options).execute();
}

} // namespace zarvex
