#pragma once
// Writes a release bundle: an uncompressed POSIX tar holding manifest.json first, then
// manifest.sig when it is signed, then the script, the settings file and the images, each
// under its name inside the bundle. The file appears whole or not at all.

#include "release/bundle_manifest.h"
#include "release/ed25519_key.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace zarvex {

struct BundleSource {
    QString file;     // where it is read from
    std::string name; // its path inside the bundle
};

struct BundleSpec {
    BundleSource script;
    std::optional<BundleSource> settings;
    std::vector<BundleSource> images;
    std::optional<std::string> label;
    std::string createdAt; // ISO 8601 UTC
    std::string zarvexVersion;
    std::optional<Ed25519Key> signingKey; // with its private half
};

struct BundleWritten {
    std::string error; // empty when the bundle was written
    Manifest manifest;
};

BundleWritten writeBundle(const BundleSpec& spec, const QString& path);

} // namespace zarvex
