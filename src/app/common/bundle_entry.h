#pragma once
// The facts of a release bundle that a run's record carries: which file, its hash, its
// label and how far its signature was checked. Made when the bundle is opened for a run.

#include <optional>
#include <string>

namespace zarvex {

// The release bundle the script came from.
struct BundleEntry {
    std::string path;   // the bundle file, absolute
    std::string sha256; // of the bundle file
    std::optional<std::string> label;
    bool signedBundle = false;                 // a signature is present
    bool signatureVerified = false;            // checked against a key that was given
    std::optional<std::string> keyFingerprint; // the manifest's signed_by
};

} // namespace zarvex
