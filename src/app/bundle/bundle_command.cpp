/*
 * Runs `zarvex bundle`: the arguments are parsed, a parse error exits 2 with a pointer to --help,
 * --help prints the usage and exits 0, and otherwise the action goes to createBundle, keygen or
 * verify. Messages go to stderr and results to stdout, so a caller can capture a fingerprint or a
 * summary apart from them. verify loads the optional public key before it opens the bundle, since
 * the key becomes part of the rule checkBundle applies.
 */
#include "app/bundle/bundle_command.h"

#include "app/bundle/bundle_create.h"
#include "app/bundle/bundle_options.h"
#include "app/common/escaped_text.h"
#include "release/bundle_reader.h"

#include <QFile>
#include <QFileInfo>

#include <iostream>

namespace zarvex {

namespace {

// Returns `status` so that each caller can end with `return fail(...)`; the message is passed
// through escapedBytes because it can hold names or text taken from files.
int fail(const std::string& message, int status) {
    std::cerr << "zarvex bundle: " << escapedBytes(message) << std::endl;
    return status;
}

int keygen(const BundleOptions& o) {
    const KeyPairWritten written = writeKeyPair(QString::fromStdString(o.file));
    if (!written.error.empty())
        return fail(written.error, 1);
    std::cerr << "zarvex bundle: wrote " << written.privatePath.toStdString()
              << " (the private key: keep it off the stations) and " << written.publicPath.toStdString()
              << std::endl;
    // Only the fingerprint goes to stdout; the paths stay on stderr.
    std::cout << written.fingerprint << std::endl;
    return 0;
}

void printChecked(const std::string& file, const BundleCheck& c, const std::optional<std::string>& keyFile) {
    const Manifest& m = c.manifest;
    // The total is the sum of the manifest's listed sizes, not the size of the bundle file.
    std::int64_t bytes = 0;
    for (const ManifestFile& f : m.files)
        bytes += f.size;
    const auto shown = [](const std::optional<std::string>& text) {
        return text ? escapedBytes(*text) : std::string("(none)");
    };
    std::cout << file << ": good\n"
              << "  sha256     " << c.sha256 << "\n"
              << "  label      " << shown(m.label) << "\n"
              << "  created    " << escapedBytes(m.createdAt) << " by zarvex "
              << escapedBytes(m.zarvexVersion) << "\n"
              << "  script     " << escapedBytes(m.script) << "\n"
              << "  settings   " << shown(m.settings) << "\n"
              << "  files      " << m.files.size() << ", " << bytes
              << " bytes, each of the listed size and SHA-256, nothing else in it\n"
              << "  signature  ";
    // `keyFile` and `signedBy` are dereferenced only on the branches where the check reports a
    // signature.
    if (c.signatureVerified)
        std::cout << "verified: signed by " << *m.signedBy << ", the key of " << *keyFile << "\n";
    else if (c.signaturePresent)
        std::cout << "present, not verified (no --key): signed by " << *m.signedBy << "\n";
    else
        std::cout << "none\n";
    std::cout << std::flush;
}

// An unreadable key or bundle gives status 2, a refusal gives kBundleRefusedExit with the fault's
// id in brackets, and a good bundle gives 0 with its summary.
int verify(const BundleOptions& o) {
    BundleRule rule;
    if (o.key) {
        Ed25519Key::Loaded loaded = Ed25519Key::readPublic(QString::fromStdString(*o.key));
        if (!loaded.key)
            return fail(loaded.error, 2);
        rule.key = loaded.key;
    }
    QFile file(QString::fromStdString(o.file));
    // A folder is turned away with the same message as a file that does not open.
    if (QFileInfo(file).isDir() || !file.open(QIODevice::ReadOnly))
        return fail(o.file + ": cannot be read", 2);
    const BundleCheck check = checkBundle(file, rule);
    if (check.refusal)
        return fail(o.file + ": refused: " + check.refusal->message + " [" +
                        std::string(bundleFaultId(check.refusal->fault)) + "]",
                    kBundleRefusedExit);
    printChecked(o.file, check, o.key);
    return 0;
}

} // namespace

int bundleCommand(const std::vector<std::string>& args) {
    const ParsedBundleOptions parsed = parseBundleOptions(args);
    if (!parsed.error.empty()) {
        std::cerr << "zarvex bundle: " << parsed.error << "\nTry 'zarvex bundle --help'." << std::endl;
        return 2;
    }
    const BundleOptions& o = parsed.options;
    if (o.help) {
        std::cout << kBundleUsageText;
        return 0;
    }
    switch (o.action) {
    case BundleAction::Create:
        return createBundle(o);
    case BundleAction::Keygen:
        return keygen(o);
    case BundleAction::Verify:
        return verify(o);
    }
    // Reached only if `action` holds a value outside the enum.
    return 2;
}

} // namespace zarvex
