/*
 * Builds a release bundle from a script. The optional signing key is loaded first, then the
 * optional settings file is checked, because one of its positions supplies the load word that
 * checkScript needs. The images the script names are then gathered relative to its folder, and the
 * bundle is written. The steps run in that order inside Creation::run, which holds the options by
 * reference for a single call. Status 2 means a file cannot be read, 1 means script errors or a
 * failed write, and 0 means the bundle was written.
 */
#include "app/bundle/bundle_create.h"

#include "app/common/escaped_text.h"
#include "app/common/version.h"
#include "app/record/run_record.h"
#include "app/settings/settings_check.h"
#include "release/bundle_writer.h"
#include "script/script_check.h"

#include <QString>

#include <filesystem>
#include <iostream>

namespace zarvex {

namespace fs = std::filesystem;

namespace {

// This is 1-based, so it is read as positions[23].
constexpr int kSettingsLoadWord = 24; // the position whose value starts every load header

// The script's images with their names inside the bundle; an error when one lies outside
// the script's folder.
struct Gathered {
    std::vector<BundleSource> images;
    std::string error;
};

// Names are normalised lexically, so "a/../img.bin" is accepted as "img.bin", while "../img.bin"
// and "/abs/img.bin" are refused. The first bad name ends the walk with the error set. "./a.bin"
// and "a.bin" both become "a.bin" and are kept once, in the order of first appearance. The source
// path is the script's folder joined to the name.
Gathered gatherImages(const std::string& script, const std::vector<std::string>& names) {
    Gathered gathered;
    const fs::path folder = fs::path(script).parent_path();
    for (const std::string& name : names) {
        const fs::path normal = fs::path(name).lexically_normal();
        // After lexically_normal, any remaining ".." can only be leading, so testing the first
        // component is enough.
        if (fs::path(name).is_absolute() || normal.empty() || *normal.begin() == "..") {
            gathered.error = "the image '" + name +
                             "' lies outside the script's folder; a bundle holds only "
                             "files under it";
            return gathered;
        }
        const std::string inside = normal.generic_string();
        bool known = false;
        for (const BundleSource& image : gathered.images)
            known = known || image.name == inside;
        if (!known)
            gathered.images.push_back({QString::fromStdString((folder / normal).string()), inside});
    }
    return gathered;
}

class Creation {
public:
    explicit Creation(const BundleOptions& o) : o_(o) {}

    int run() {
        std::optional<Ed25519Key> key;
        if (o_.signKey) {
            Ed25519Key::Loaded loaded = Ed25519Key::readPrivate(QString::fromStdString(*o_.signKey));
            if (!loaded.key)
                return fail(loaded.error, 2);
            key = loaded.key;
        }
        // The default is "LF". A settings value has its leading spaces stripped, so "  LD" becomes
        // "LD", and a value of spaces only leaves "LF".
        std::string loadWord = "LF";
        if (o_.settings) {
            const SettingsCheck settings = checkSettings(*o_.settings);
            if (!readable(*o_.settings, settings.readable))
                return 2;
            // Shown, but only the script's errors refuse: a run ignores the settings
            // file's automatic mode, which most of its rules are about.
            report(settings.findings);
            if (const auto& word = settings.positions[kSettingsLoadWord - 1].value)
                if (const auto start = word->find_first_not_of(' '); start != std::string::npos)
                    loadWord = word->substr(start);
        }
        const ScriptCheck script = checkScript(o_.file, loadWord);
        if (!readable(o_.file, script.readable))
            return 2;
        // Only findings of severity Error refuse the bundle; warnings are printed and the run goes
        // on.
        const int errors = report(script.findings);
        if (errors > 0)
            return fail(o_.file + " has " + std::to_string(errors) + " error" + (errors == 1 ? "" : "s") +
                            "; no bundle written",
                        1);
        const Gathered gathered = gatherImages(o_.file, script.images);
        if (!gathered.error.empty())
            return fail(gathered.error, 1);
        return write(gathered.images, key);
    }

private:
    // The script and settings go into the bundle under their file names only, while the images
    // keep their paths under the script's folder.
    int write(const std::vector<BundleSource>& images, const std::optional<Ed25519Key>& key) {
        BundleSpec spec;
        spec.script = {QString::fromStdString(o_.file), fs::path(o_.file).filename().string()};
        if (o_.settings)
            spec.settings = BundleSource{QString::fromStdString(*o_.settings),
                                         fs::path(*o_.settings).filename().string()};
        spec.images = images;
        spec.label = o_.label;
        spec.createdAt = utcNow();
        spec.zarvexVersion = zarvexVersion();
        spec.signingKey = key;
        // The error_code overloads make a missing output (the usual case) compare as not
        // equivalent instead of throwing. These checks keep the output from being any of the
        // bundle's own inputs.
        std::error_code error;
        for (const BundleSource& source : spec.images)
            if (fs::equivalent(source.file.toStdString(), o_.output, error))
                return fail(o_.output + " is one of the files the bundle would hold", 1);
        if (fs::equivalent(o_.file, o_.output, error) ||
            (o_.settings && fs::equivalent(*o_.settings, o_.output, error)))
            return fail(o_.output + " is one of the files the bundle would hold", 1);
        const BundleWritten written = writeBundle(spec, QString::fromStdString(o_.output));
        if (!written.error.empty())
            return fail(written.error, 1);
        std::int64_t bytes = 0;
        for (const ManifestFile& file : written.manifest.files)
            bytes += file.size;
        std::cout << o_.output << ": " << written.manifest.files.size() << " files, " << bytes << " bytes\n"
                  << "sha256 " << fileSha256(o_.output).value_or("?") << "\n";
        if (written.manifest.signedBy)
            std::cout << "signed by " << *written.manifest.signedBy << "\n";
        std::cout << std::flush;
        return 0;
    }

    // Prints the status-2 message itself but discards the status; the caller returns 2.
    bool readable(const std::string& file, bool ok) {
        std::error_code error;
        if (ok && !fs::is_directory(file, error))
            return true;
        fail(file + ": cannot be read", 2);
        return false;
    }

    // The findings as `zarvex check` prints them: file:line:column: severity: message [rule];
    // the number of errors among them.
    int report(const std::vector<Finding>& findings) {
        int errors = 0;
        for (const Finding& f : findings) {
            errors += f.severity == Severity::Error ? 1 : 0;
            std::string place = f.file;
            // A line of 0 means the finding has no place beyond the file, so only the name is
            // shown; a column of 0 is left out likewise.
            if (f.line > 0)
                place += ":" + std::to_string(f.line) + (f.column > 0 ? ":" + std::to_string(f.column) : "");
            std::cerr << place << ": " << severityName(f.severity) << ": " << escapedBytes(f.message) << " ["
                      << f.rule << "]\n";
        }
        return errors;
    }

    int fail(const std::string& message, int status) {
        std::cerr << "zarvex bundle: " << escapedBytes(message) << std::endl;
        return status;
    }

    const BundleOptions& o_;
};

} // namespace

int createBundle(const BundleOptions& options) {
    return Creation(options).run();
}

} // namespace zarvex
