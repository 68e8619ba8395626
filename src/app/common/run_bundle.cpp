/*
 * Opens what a run was given in place of a script. It reads the required public key, tells a
 * bundle from a plain script by its content, and then either only checks the bundle or unpacks it.
 * The fields filled in the RunBundle show which case happened. A key that cannot be read returns
 * before the file is touched, and the unpacked folder is shared so that the script stays on disk
 * while any copy of the RunBundle lives.
 */
#include "app/common/run_bundle.h"

#include "release/bundle_reader.h"

#include <QFile>
#include <QTemporaryDir>

namespace zarvex {

namespace {

// The braced list is positional, so its order must follow BundleEntry's fields.
BundleEntry entryOf(const std::string& path, const BundleCheck& check) {
    return {path,
            check.sha256,
            check.manifest.label,
            check.signaturePresent,
            check.signatureVerified,
            check.manifest.signedBy};
}

} // namespace

RunBundle openRunBundle(const std::string& path, const std::string& requiredKeyFile, bool unpack) {
    RunBundle bundle;
    BundleRule rule;
    // An empty key file means no signature rule: the rule keeps no key and any good bundle passes.
    if (!requiredKeyFile.empty()) {
        Ed25519Key::Loaded loaded = Ed25519Key::readPublic(QString::fromStdString(requiredKeyFile));
        if (!loaded.key) {
            // Only usageError is set, so the caller can tell a bad command line from a refused
            // bundle.
            bundle.usageError = "--require-signature: " + loaded.error;
            return bundle;
        }
        rule.key = loaded.key;
    }
    const QString file = QString::fromStdString(path);
    // A plain script never gets an entry. Without a key nothing is set at all, and the caller runs
    // `path` itself.
    if (!looksLikeBundle(file)) {
        if (rule.key)
            bundle.refusal =
                BundleRefusal{BundleFault::SignatureMissing,
                              path +
                                  " is a plain script, not a bundle; --require-signature runs only a "
                                  "bundle signed by " +
                                  rule.key->fingerprint()};
        return bundle;
    }
    // Checking straight from the opened file reads the whole bundle but creates no temporary
    // folder.
    if (!unpack) {
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly)) {
            bundle.refusal =
                BundleRefusal{BundleFault::Unreadable, path + ": " + source.errorString().toStdString()};
            return bundle;
        }
        const BundleCheck check = checkBundle(source, rule);
        bundle.refusal = check.refusal;
        if (!check.refusal)
            bundle.entry = entryOf(path, check);
        return bundle;
    }
    UnpackedBundle unpacked = unpackBundle(file, rule);
    // The refusal is copied before the good() test, so a failed unpack still reports its fault.
    // The entry, folder and paths are set only for a good bundle.
    bundle.refusal = unpacked.check.refusal;
    if (!unpacked.good())
        return bundle;
    bundle.entry = entryOf(path, unpacked.check);
    bundle.folder = unpacked.folder;
    bundle.scriptPath = unpacked.scriptPath.toStdString();
    // settingsPath stays nullopt when the bundle carries no settings file.
    if (unpacked.settingsPath)
        bundle.settingsPath = unpacked.settingsPath->toStdString();
    return bundle;
}

} // namespace zarvex
