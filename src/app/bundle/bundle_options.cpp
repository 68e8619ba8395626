/*
 * Parses the arguments after "bundle". The first word is the action or a request for help; then
 * come options and a single positional argument, and the first error ends parsing. Options that
 * take a value are looked up in a per-action table of member pointers, so an option belonging to
 * another action is reported as unknown.
 */
#include "app/bundle/bundle_options.h"

#include <map>

namespace zarvex {

namespace {

// The options that take a value, by action: where each one's value goes.
using Slot = std::optional<std::string> BundleOptions::*;

std::optional<Slot> valueSlot(BundleAction action, const std::string& name) {
    static const std::map<std::string, Slot> create{{"--settings", &BundleOptions::settings},
                                                    {"--label", &BundleOptions::label},
                                                    {"--sign", &BundleOptions::signKey}};
    static const std::map<std::string, Slot> verify{{"--key", &BundleOptions::key}};
    // Keygen has no table of its own and falls to verify's, so --key is taken under keygen too.
    const auto& table = action == BundleAction::Create ? create : verify;
    const auto found = table.find(name);
    return found == table.end() ? std::nullopt : std::optional(found->second);
}

std::optional<BundleAction> actionOf(const std::string& word) {
    if (word == "create")
        return BundleAction::Create;
    if (word == "keygen")
        return BundleAction::Keygen;
    if (word == "verify")
        return BundleAction::Verify;
    return std::nullopt;
}

const char* needs(BundleAction action) {
    switch (action) {
    case BundleAction::Create:
        return "create needs a script and -o FILE: zarvex bundle create SCRIPT -o FILE";
    case BundleAction::Keygen:
        return "keygen needs a name: zarvex bundle keygen NAME";
    case BundleAction::Verify:
        return "verify needs a bundle: zarvex bundle verify FILE [--key PUBFILE]";
    }
    return "";
}

} // namespace

ParsedBundleOptions parseBundleOptions(const std::vector<std::string>& args) {
    ParsedBundleOptions parsed;
    BundleOptions& o = parsed.options;
    // No arguments at all is an error with help unset; a leading -h gives help and no error.
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        o.help = !args.empty();
        parsed.error = args.empty() ? "bundle needs create, keygen or verify" : "";
        return parsed;
    }
    const auto action = actionOf(args[0]);
    if (!action) {
        parsed.error = "unknown bundle action '" + args[0] + "'; there are create, keygen and verify";
        return parsed;
    }
    o.action = *action;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto eq = arg.find('=');
        // Only options starting with "--" can carry "=value": "--label=x" is name "--label" with
        // value "x", while "-o=x" stays a whole name and comes out as an unknown option.
        const std::string name = arg.starts_with("--") ? arg.substr(0, eq) : arg;
        const bool inline_ = name != arg;
        // Without "=", the next argument is taken as the value and `i` is advanced past it, so in
        // "--label -o" the "-o" becomes the label.
        const auto value = [&]() -> std::optional<std::string> {
            if (inline_)
                return arg.substr(eq + 1);
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        const auto slot = valueSlot(o.action, name);
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (o.action == BundleAction::Create && (name == "-o" || name == "--output")) {
            const auto file = value();
            if (!file || file->empty())
                parsed.error = name + " needs a file name";
            else
                o.output = *file;
        } else if (slot) {
            const auto text = value();
            // An empty value is accepted only for --label, e.g. "--label=".
            if (!text || (text->empty() && name != "--label"))
                parsed.error = name + " needs a value";
            else
                o.*(*slot) = *text;
        } else if (arg.size() > 1 && arg[0] == '-') {
            parsed.error = "unknown option '" + arg + "'";
        } else if (o.file.empty()) {
            o.file = arg;
        } else {
            parsed.error = "one " + std::string(o.action == BundleAction::Keygen ? "name" : "file") +
                           " only; '" + arg + "' is one too many";
        }
        if (!parsed.error.empty())
            return parsed;
    }
    // The required file, and for create the output, are checked only after every argument has been
    // read, and not at all when help was asked for.
    if (!o.help && (o.file.empty() || (o.action == BundleAction::Create && o.output.empty())))
        parsed.error = needs(o.action);
    return parsed;
}

} // namespace zarvex
