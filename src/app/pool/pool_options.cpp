/*
 * Parses the pool command line into PoolOptions. The first word picks an ActionRule. The remaining
 * words are split into positionals and options, and each option must belong to the rule, appear
 * only once, and fill its field. Next, the positionals are checked against the rule's count and
 * the name's form, and last come the checks for each action. Each function returns the first
 * problem as text, or empty text, so parsing stops at the first mistake and `o` may be left partly
 * filled.
 */
#include "app/pool/pool_options.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace zarvex {

namespace {

using Action = PoolOptions::Action;

// The name rule is 1 to 64 characters; the refusal message in readPoolOptions states the same
// limit.
constexpr std::size_t kMaxNameLength = 64;

// Each action word has one rule, and an option missing from its set is refused by foreignOption.
// --results is in every set.
struct ActionRule {
    Action action;
    int positionals;               // NAME (and add's FILE) before or among the options
    bool nameOptional;             // status without NAME: every pool
    std::set<std::string> options; // those it takes
};

const std::map<std::string, ActionRule>& rules() {
    // The table is built once, on the first call.
    static const std::map<std::string, ActionRule> kRules = {
        {"create",
         {Action::Create,
          1,
          false,
          {"--range", "--pattern", "--mac", "--count", "--import", "--secret", "--warn-below", "--results"}}},
        {"add", {Action::Add, 2, false, {"--results"}}},
        {"status", {Action::Status, 1, true, {"--format", "--results"}}},
        {"list", {Action::List, 1, false, {"--state", "--format", "--results"}}},
        {"set", {Action::Set, 1, false, {"--warn-below", "--results"}}},
        {"release", {Action::Release, 1, false, {"--run", "--results"}}},
        {"burn", {Action::Burn, 1, false, {"--run", "--results"}}},
    };
    return kRules;
}

// Accepts only a whole, non-negative decimal. "12" gives 12, while "", "-3", "12x", "+5", " 5" and
// values too big for int64 all give nullopt, because from_chars takes no sign other than '-' and
// no spaces.
std::optional<std::int64_t> count(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, problem] = std::from_chars(text.data(), end, value);
    if (text.empty() || problem != std::errc() || at != end || value < 0)
        return std::nullopt;
    return value;
}

std::string readValue(const std::string& arg, const std::string& value, PoolOptions& o) {
    // Text options are stored as given through member pointers. Format, state and run are checked
    // later in checkAction; range, MAC and files are checked by the pool command.
    static const std::map<std::string, std::string PoolOptions::*> kTexts = {
        {"--results", &PoolOptions::results},   {"--range", &PoolOptions::range},
        {"--pattern", &PoolOptions::pattern},   {"--mac", &PoolOptions::mac},
        {"--import", &PoolOptions::importFile}, {"--state", &PoolOptions::state},
        {"--run", &PoolOptions::runId},         {"--format", &PoolOptions::format}};
    if (const auto at = kTexts.find(arg); at != kTexts.end()) {
        o.*at->second = value;
        return {};
    }
    const std::optional<std::int64_t> n = count(value);
    if (arg == "--count") {
        // Refusing 0 keeps the count - 1 in newPool from wrapping.
        if (!n || *n < 1)
            return "--count takes a number of addresses, 1 or more, not '" + value + "'";
        o.count = n;
    } else if (arg == "--warn-below") {
        // 0 is accepted here and means never warn.
        if (!n)
            return "--warn-below takes a number of free values, 0 (never warn) or more, not '" + value + "'";
        o.warnBelow = n;
    }
    return {};
}

std::string checkCreate(const PoolOptions& o, const std::set<std::string>& given) {
    // given is a set, so each count is 0 or 1, and sources counts the data sources that were
    // named.
    const int sources =
        int(given.count("--range")) + int(given.count("--mac")) + int(given.count("--import"));
    if (sources != 1)
        return "create takes one of --range FIRST..LAST, --mac FIRST --count N or --import FILE";
    if (given.count("--pattern") && !given.count("--range"))
        return "--pattern belongs to --range";
    // Equal counts mean both or neither; since one source is present, this refuses --mac without
    // --count and --count without --mac.
    if (given.count("--mac") != given.count("--count"))
        return "--mac and --count go together: --mac FIRST --count N";
    if (o.secret && !given.count("--import"))
        return "--secret belongs to --import: only imported values are secret";
    return {};
}

std::string checkAction(const PoolOptions& o, const std::set<std::string>& given) {
    // format defaults to "table", so this fails only on a wrong --format. The check runs for every
    // action, though only status and list take --format.
    if (o.format != "table" && o.format != "json")
        return "--format takes table or json, not '" + o.format + "'";
    switch (o.action) {
    case Action::Create:
        return checkCreate(o, given);
    case Action::List:
        // state has no default, so list without --state stops here.
        if (o.state != "free" && o.state != "taken" && o.state != "sent")
            return "list needs --state free, taken or sent";
        return {};
    case Action::Set:
        return o.warnBelow ? std::string() : "set needs --warn-below N";
    case Action::Release:
    case Action::Burn:
        return o.runId.empty() ? "release and burn need --run RUN_ID: the run whose taken values they settle"
                               : std::string();
    default:
        return {};
    }
}

// The option that is no option of `rule`, explained where it is a known mistake.
std::string foreignOption(const std::string& word, const std::string& arg) {
    // --format on create is explained on its own, because --pattern is the option that shapes a
    // range's values.
    if (arg == "--format" && word == "create")
        return "--format gives the form of what status and list print (table or json); the values of a range "
               "are "
               "written through --pattern";
    return word + " does not take " + arg;
}

} // namespace

// Only ASCII ranges are compared, so "lot-7_A" is a name while "lot 7", an empty string and a
// 65-character string are not.
bool isPoolName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxNameLength &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

std::string readPoolOptions(const std::vector<std::string>& args, PoolOptions& o) {
    // Help as the first word returns before the action word is looked up.
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
        o.help = true;
        return {};
    }
    const auto rule = args.empty() ? rules().end() : rules().find(args[0]);
    if (rule == rules().end())
        return args.empty() ? "name what to do: create, add, status, list, set, release or burn"
                            : "'" + args[0] + "' is none of create, add, status, list, set, release, burn";
    const std::string& word = args[0];
    o.action = rule->second.action;
    std::vector<std::string> positionals;
    std::set<std::string> given;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help after the action word does not stop the loop: a later bad option is still reported,
        // but the checks after the loop are skipped.
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg.rfind("--", 0) != 0 || arg == "--") {
            positionals.push_back(arg);
        } else if (!rule->second.options.count(arg)) {
            return foreignOption(word, arg);
        } else if (!given.insert(arg).second) {
            return arg + " is given twice";
        } else if (arg == "--secret") {
            o.secret = true;
        } else if (i + 1 >= args.size()) {
            return arg + " needs a value";
        } else if (const std::string problem = readValue(arg, args[++i], o); !problem.empty()) {
            return problem;
        }
    }
    if (o.help)
        return {};
    const int wanted = rule->second.positionals;
    // "create lot extra" gives "create takes one NAME; 'extra' is one too many".
    if (int(positionals.size()) > wanted)
        return word + " takes " + (wanted == 2 ? "NAME FILE" : "one NAME") + "; '" + positionals[wanted] +
               "' is one too many";
    // Only status has an optional name. With no positionals, status goes on to report every pool.
    if (positionals.empty() && !rule->second.nameOptional)
        return word + " needs the pool's NAME";
    // Only add wants two positionals, so this message names FILE. Status also wants one, but its
    // optional name skips this check.
    if (int(positionals.size()) < wanted && !rule->second.nameOptional)
        return word + " needs NAME FILE: the file of values to add";
    if (!positionals.empty()) {
        o.name = positionals[0];
        if (!isPoolName(o.name))
            return "'" + o.name + "' is no pool name: a name is 1 to 64 letters, digits, - and _";
    }
    if (positionals.size() > 1)
        o.file = positionals[1];
    return checkAction(o, given);
}

} // namespace zarvex
