#pragma once
// The command lines of `zarvex bundle create|keygen|verify`.

#include <optional>
#include <string>
#include <vector>

namespace zarvex {

enum class BundleAction { Create, Keygen, Verify };

struct BundleOptions {
    BundleAction action = BundleAction::Create;
    std::string file;   // create: the script; keygen: the key's name; verify: the bundle
    std::string output; // create: -o
    std::optional<std::string> settings;
    std::optional<std::string> label;
    std::optional<std::string> signKey; // create: --sign, a private key
    std::optional<std::string> key;     // verify: --key, a public key
    bool help = false;
};

struct ParsedBundleOptions {
    BundleOptions options;
    std::string error; // empty when the command line was understood
};

// `args` after the word "bundle".
ParsedBundleOptions parseBundleOptions(const std::vector<std::string>& args);

extern const char* const kBundleUsageText;

} // namespace zarvex
