#pragma once
// A release bundle given to `zarvex run` or `zarvex station` where a script goes, known by
// its content whatever its name: checked completely (with the signature rule of
// --require-signature) and unpacked into a private folder that lives as long as this does.
// The run takes its script from that folder, its settings file from the bundle unless
// --settings names one, and records the bundle's facts.

#include "app/common/bundle_entry.h"
#include "release/bundle_fault.h"

#include <memory>
#include <optional>
#include <string>

class QTemporaryDir;

namespace zarvex {

struct RunBundle {
    std::string usageError;               // the key file cannot be read
    std::optional<BundleRefusal> refusal; // the first fault; the run ends with exit 5
    std::optional<BundleEntry> entry;     // a good bundle's facts for the record
    std::shared_ptr<QTemporaryDir> folder;
    std::string scriptPath; // inside the private folder
    std::optional<std::string> settingsPath;
};

// `path`: the script or bundle to run (absolute); `requiredKeyFile`: the public key of
// --require-signature, or empty. A plain script comes back as no entry (and a refusal when a
// signature is required). With `unpack` false the bundle is only checked, writing nothing.
RunBundle openRunBundle(const std::string& path, const std::string& requiredKeyFile, bool unpack = true);

} // namespace zarvex
