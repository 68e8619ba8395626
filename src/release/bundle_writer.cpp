/*
 * Writes a release bundle. Every source file is first described by its size, SHA-256 and
 * modification time; then the manifest is built and, when a key is given, signed. A tar archive is
 * then written through QSaveFile: manifest.json first, manifest.sig next when signed, then the
 * script, the settings and the images in that order. TarWriter wraps libarchive's writer and makes
 * its first failure sticky. Each file is read twice, once to describe it and once to copy it, and
 * any difference is an error; on any error the QSaveFile is never committed, so what was written
 * is discarded.
 */
#include "release/bundle_writer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <set>

namespace zarvex {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

struct ArchiveFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;
using EntryPtr = std::unique_ptr<archive_entry, EntryFree>;

// libarchive's write callback. QSaveFile::write returns -1 on failure, which libarchive takes as
// an error.
la_ssize_t writeToSaveFile(archive*, void* client, const void* buffer, size_t length) {
    auto* out = static_cast<QSaveFile*>(client);
    return la_ssize_t(out->write(static_cast<const char*>(buffer), qint64(length)));
}

std::string mtimeText(const QDateTime& time) {
    // Qt::ISODate on a UTC time gives whole seconds and a trailing Z, the form the manifest's
    // mtime uses.
    return time.toUTC().toString(Qt::ISODate).toStdString();
}

// The manifest entry of one source: size, SHA-256 and modification time; empty path when
// the file cannot be read.
ManifestFile describe(const BundleSource& source, std::string& error) {
    QFile file(source.file);
    // A folder is refused here, together with any file that cannot be opened.
    if (QFileInfo(source.file).isDir() || !file.open(QIODevice::ReadOnly)) {
        error = source.file.toStdString() + ": cannot be read";
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData with a device reads the whole file and returns false on a read error.
    if (!hash.addData(&file)) {
        error = source.file.toStdString() + ": cannot be read";
        return {};
    }
    const QDateTime modified = QFileInfo(source.file).lastModified();
    // The size recorded here is the size at describe time; copyFile checks that the file still has
    // it.
    return {source.name, file.size(), hash.result().toHex().toStdString(), mtimeText(modified)};
}

class TarWriter {
public:
    // Uses the restricted pax format with no compression filter. ok_ records whether the writer
    // was made and opened, and every later call requires it.
    explicit TarWriter(QSaveFile& out) : archive_(archive_write_new()) {
        ok_ = archive_ && archive_write_set_format_pax_restricted(archive_.get()) == ARCHIVE_OK &&
              archive_write_add_filter_none(archive_.get()) == ARCHIVE_OK &&
              archive_write_open(archive_.get(), &out, nullptr, writeToSaveFile, nullptr) == ARCHIVE_OK;
    }

    // Every member is written as a regular file with mode 0644, a UTF-8 name and an mtime in whole
    // seconds.
    bool header(const std::string& name, std::int64_t size, qint64 mtime) {
        EntryPtr entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), size);
        archive_entry_set_mtime(entry.get(), time_t(mtime), 0);
        // Once ok_ is false it stays false, so after a failure nothing more is written and every
        // later call reports failure.
        ok_ = ok_ && archive_write_header(archive_.get(), entry.get()) == ARCHIVE_OK;
        return ok_;
    }

    bool data(const char* bytes, qint64 size) {
        // A short write counts as a failure.
        ok_ = ok_ && archive_write_data(archive_.get(), bytes, std::size_t(size)) == size;
        return ok_;
    }

    bool member(const std::string& name, const QByteArray& bytes, qint64 mtime) {
        return header(name, bytes.size(), mtime) && data(bytes.constData(), bytes.size());
    }

    bool close() {
        ok_ = ok_ && archive_write_close(archive_.get()) == ARCHIVE_OK;
        return ok_;
    }

    std::string error() const {
        const char* text = archive_ ? archive_error_string(archive_.get()) : nullptr;
        return text ? text : "the archive cannot be written";
    }

private:
    ArchivePtr archive_;
    bool ok_ = false;
};

// Copies one file into the archive, hashing it again on the way: a file that changed since
// it was described is an error, never a bundle whose manifest lies.
std::string copyFile(TarWriter& tar, const BundleSource& source, const ManifestFile& listed) {
    QFile file(source.file);
    // The header's mtime is the manifest's own text parsed back, so the header and the manifest
    // agree to the second.
    const qint64 mtime =
        QDateTime::fromString(QString::fromStdString(listed.mtime), Qt::ISODate).toSecsSinceEpoch();
    if (!file.open(QIODevice::ReadOnly))
        return source.file.toStdString() + ": cannot be read";
    if (!tar.header(listed.path, listed.size, mtime))
        return tar.error();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 copied = 0;
    QByteArray chunk;
    // Reads no more than the listed size. A file that grew is not copied past that size, and the
    // atEnd test below catches the growth.
    while (copied < listed.size &&
           !(chunk = file.read(std::min(kChunkBytes, listed.size - copied))).isEmpty()) {
        hash.addData(chunk);
        copied += chunk.size();
        if (!tar.data(chunk.constData(), chunk.size()))
            return tar.error();
    }
    // Example: listed size 1000, file now 1200 bytes. copied reaches 1000, atEnd is false, the
    // error is returned, and the archive is never committed.
    if (copied != listed.size || !file.atEnd() || hash.result().toHex().toStdString() != listed.sha256)
        return source.file.toStdString() + ": changed while the bundle was written";
    return {};
}

} // namespace

BundleWritten writeBundle(const BundleSpec& spec, const QString& path) {
    BundleWritten result;
    // This order is also the order of m.files, which copyFile pairs with the sources by index.
    std::vector<BundleSource> sources{spec.script};
    if (spec.settings)
        sources.push_back(*spec.settings);
    sources.insert(sources.end(), spec.images.begin(), spec.images.end());
    std::set<std::string> names;
    Manifest& m = result.manifest;
    for (const BundleSource& source : sources) {
        // Each name is checked with the same rule the reader applies to members, and a repeated
        // name is refused, before its file is read.
        if (const std::string why = unsafeNameReason(source.name); !why.empty()) {
            result.error = quotedName(source.name) + " " + why;
            return result;
        }
        if (!names.insert(source.name).second) {
            result.error = quotedName(source.name) + " would be in the bundle twice";
            return result;
        }
        m.files.push_back(describe(source, result.error));
        if (!result.error.empty())
            return result;
    }
    m.label = spec.label;
    m.createdAt = spec.createdAt;
    m.zarvexVersion = spec.zarvexVersion;
    m.script = spec.script.name;
    m.settings = spec.settings ? std::optional(spec.settings->name) : std::nullopt;
    // signedBy is set before manifestJson, so the fingerprint is part of the signed bytes.
    if (spec.signingKey)
        m.signedBy = spec.signingKey->fingerprint();
    const QByteArray json = manifestJson(m);
    const QByteArray signature = spec.signingKey ? spec.signingKey->sign(json) : QByteArray();
    // A signature of the wrong size is refused before the output file is opened.
    if (spec.signingKey && signature.size() != kSignatureBytes) {
        result.error = "the manifest cannot be signed with this key";
        return result;
    }

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        result.error = path.toStdString() + ": " + out.errorString().toStdString();
        return result;
    }
    TarWriter tar(out);
    // manifest.json and manifest.sig get the current time as their mtime; they are not in the
    // manifest's own file list.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // manifest.json first and manifest.sig second is the order the reader requires.
    if (!tar.member(kManifestName, json, now) ||
        (spec.signingKey && !tar.member(kSignatureName, signature, now))) {
        result.error = tar.error();
        return result;
    }
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (result.error = copyFile(tar, sources[i], m.files[i]); !result.error.empty())
            return result;
    // Without commit, QSaveFile discards what was written. The error names QSaveFile's fault when
    // it has one, otherwise libarchive's.
    if (!tar.close() || !out.commit())
        result.error = path.toStdString() + ": " +
                       (out.error() != QFileDevice::NoError ? out.errorString().toStdString() : tar.error());
    return result;
}

} // namespace zarvex
