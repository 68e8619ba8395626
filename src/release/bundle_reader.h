#pragma once
// Reads a release bundle and checks everything in it before anything is used: the manifest
// first and well-formed, the signature, then every member (a plain file, never a link, device,
// fifo or folder entry, with a safe, listed, unique name, of the listed size and SHA-256) and no listed file
// missing. The check can unpack as it goes, into a private folder that is handed out only when all of it
// passed.

#include "release/bundle_fault.h"
#include "release/bundle_manifest.h"
#include "release/ed25519_key.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class QIODevice;
class QTemporaryDir;

namespace zarvex {

struct BundleCheck {
    std::optional<BundleRefusal> refusal; // the first fault; nullopt when the bundle is good
    Manifest manifest;                    // as far as it was read
    std::string sha256;                   // of every byte of the bundle, lower-case hex
    bool signaturePresent = false;
    bool signatureVerified = false; // checked against the key that was given
    std::int64_t bytesChecked = 0;  // the listed files' bytes, hashed
};

// What the check needs besides the bundle: with a key, a signature by that key is required.
struct BundleRule {
    std::optional<Ed25519Key> key;
};

// Reads the whole of `source` and writes nothing.
BundleCheck checkBundle(QIODevice& source, const BundleRule& rule);

// A bundle unpacked into a private folder (mode 0700), which goes when this does.
struct UnpackedBundle {
    BundleCheck check;
    std::shared_ptr<QTemporaryDir> folder; // null when refused
    QString scriptPath;                    // absolute, inside the folder
    std::optional<QString> settingsPath;

    bool good() const { return !check.refusal; }
};

// Checks and unpacks the bundle file at `path` into a new private folder under `tempRoot`
// (the system's temporary folder when empty), restoring each file's modification time from
// the manifest. Nothing is written outside that folder, and a refused bundle leaves none.
UnpackedBundle unpackBundle(const QString& path, const BundleRule& rule, const QString& tempRoot = {});

// Whether the file at `path` is a tar archive by its content (a bundle to check), whatever
// its name; a script is plain text and never is one.
bool looksLikeBundle(const QString& path);

} // namespace zarvex
