/*
 * Streams a tar bundle through libarchive once, checking it as it reads and, when given a folder,
 * unpacking into it. BundleReader feeds libarchive from the QIODevice through readSource, which
 * also hashes every byte and notes where the last non-zero byte was. readHead takes manifest.json,
 * an optional manifest.sig and the signature rule; member and copy then check each later entry
 * against the manifest. The first refusal is kept in result_ and ends the run. After the last
 * header, listed files that never came are refused, the rest of the source is drained into the
 * bundle hash, and non-zero bytes past the archive's end are refused.
 */
#include "release/bundle_reader.h"

#include "release/unpack_folder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <set>
#include <sys/stat.h>

namespace zarvex {

namespace {

// Used for the source reads in readSource and drain and for member data in copy; readSource
// resizes buffer_ to this on each call.
constexpr qint64 kChunkBytes = 64 * 1024;
// Where a tar header keeps its magic "ustar" (POSIX and GNU alike).
constexpr qint64 kMagicOffset = 257;

// Owns the libarchive read handle, so every return from run frees it.
struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// One pass over one source: its counters, seen_ and result_ are never reset, so a reader is built,
// run once and dropped.
class BundleReader {
    enum class Next { Entry, End, Error };

public:
    BundleReader(QIODevice& source, const BundleRule& rule, UnpackFolder* folder)
        : source_(source), rule_(rule), folder_(folder), archive_(archive_read_new()),
          bundleHash_(QCryptographicHash::Sha256) {}

    // The loop starts from the header that readHead leaves behind, so the first member after the
    // manifest (and signature) is checked without another call to next. Any refusal stops the run
    // at once, and result_ holds only the first fault.
    BundleCheck run() {
        if (!open())
            return result_;
        for (Next at = readHead(); at != Next::End; at = next())
            if (at == Next::Error || !member())
                return result_;
        // Only after the last header is it known that a listed file never came.
        for (const ManifestFile& file : result_.manifest.files)
            if (!seen_.count(file.path)) {
                refuse(BundleFault::MissingFile,
                       quotedName(file.path) + " is in the manifest but not in the bundle");
                return result_;
            }
        // drain must come before the trailing check: bytes that libarchive never asked for reach
        // take only here, so lastNonZero_ would otherwise miss them.
        drain();
        // Tar pads its end with zeros; anything else after the end-of-archive blocks is not
        // part of what was released.
        const std::int64_t end = archive_filter_bytes(archive_.get(), 0);
        // Example: end is 10240 and the source holds 10752 bytes. If byte 10300 is not zero,
        // lastNonZero_ is 10300, which is at or past end, so 512 trailing bytes are reported. If
        // all 512 are zero, lastNonZero_ stays below 10240 and the bundle passes.
        if (lastNonZero_ >= end)
            refuse(BundleFault::TrailingData,
                   std::to_string(delivered_ - end) +
                       " bytes follow the end of the archive, and not all are zeros");
        return result_;
    }

    // The callback libarchive pulls the source through; the block it is given stays in buffer_
    // until the next call. A read error returns -1 and sets sourceFailed_. A read of 0 bytes tells
    // libarchive the source has ended and sets sourceEnded_, which archiveFault then reads as
    // truncation.
    static la_ssize_t readSource(archive*, void* client, const void** buffer) {
        auto* self = static_cast<BundleReader*>(client);
        self->buffer_.resize(kChunkBytes);
        const qint64 got = self->source_.read(self->buffer_.data(), kChunkBytes);
        *buffer = self->buffer_.constData();
        if (got < 0) {
            self->sourceFailed_ = true;
            return -1;
        }
        self->sourceEnded_ = got == 0;
        self->take(QByteArrayView(self->buffer_.constData(), got));
        return la_ssize_t(got);
    }

    // Every byte of the file goes into its hash; where the last byte other than zero stands
    // tells whether anything follows the archive's end.
    void take(QByteArrayView bytes) {
        bundleHash_.addData(bytes);
        // Scans backwards, so the first hit is the chunk's last non-zero byte. With delivered_ at
        // 100 and the chunk 'a', 0, 'b', 0, 0, lastNonZero_ becomes 102; an all-zero chunk leaves
        // it unchanged.
        for (qsizetype i = bytes.size(); i-- > 0;)
            if (bytes[i] != '\0') {
                lastNonZero_ = delivered_ + i;
                break;
            }
        delivered_ += bytes.size();
    }

    // Keeps only the first fault, so a later failure while unwinding never replaces the cause.
    // Returning false lets callers write return refuse(...).
    bool refuse(BundleFault fault, const std::string& message) {
        if (!result_.refusal)
            result_.refusal = BundleRefusal{fault, message};
        return false;
    }

    // A failure that libarchive reports: the source could not be read, it ended too soon, or
    // what it holds is not a sound tar archive.
    bool archiveFault(const std::string& where) {
        const char* detail = archive_error_string(archive_.get());
        const std::string text = where + (detail ? std::string(" (") + detail + ")" : std::string());
        // The source's own state decides the fault ahead of libarchive's text: a failed read is
        // Unreadable, an ended source is Truncated, and only otherwise is the damage blamed on the
        // archive itself.
        if (sourceFailed_)
            return refuse(BundleFault::Unreadable,
                          "the bundle cannot be read: " + source_.errorString().toStdString());
        if (sourceEnded_)
            return refuse(BundleFault::Truncated, "the archive is truncated " + text);
        return refuse(BundleFault::CorruptHeader, "the archive is damaged " + text);
    }

    // Only the tar format is enabled. The reader itself is passed as client data, so readSource
    // can reach its buffer and counters.
    bool open() {
        if (!archive_ || archive_read_support_format_tar(archive_.get()) != ARCHIVE_OK)
            return refuse(BundleFault::Unreadable, "the archive reader cannot be made");
        if (archive_read_open(archive_.get(), this, nullptr, readSource, nullptr) != ARCHIVE_OK)
            return archiveFault("at its start");
        return true;
    }

    // The next header; anything but a clean header or the clean end is a refusal.
    Next next() {
        const int status = archive_read_next_header(archive_.get(), &entry_);
        if (status == ARCHIVE_EOF)
            return Next::End;
        if (status != ARCHIVE_OK) {
            // members_ and lastName_ change only on a clean header, so the message names the last
            // good member, or the first header when there was none.
            archiveFault(members_ == 0 ? "at its first header" : "after " + quotedName(lastName_));
            return Next::Error;
        }
        members_ += 1;
        // A header without a pathname is kept as an empty name rather than a null pointer.
        const char* name = archive_entry_pathname(entry_);
        lastName_ = name ? name : "";
        return Next::Entry;
    }

    // manifest.json, then manifest.sig when there is one, then the signature rule; what
    // follows them.
    Next readHead() {
        // When the very first header is damaged, next has already refused it and Error is passed
        // on; an empty archive is refused here as having no manifest.
        const Next first = next();
        if (first == Next::End)
            refuse(BundleFault::ManifestMissing, "the bundle holds no manifest.json");
        if (first != Next::Entry)
            return Next::Error;
        if (lastName_ != kManifestName)
            return manifestElsewhere();
        QByteArray json;
        // plainFile runs before the read, so a link or folder named manifest.json is refused, and
        // readSmall caps the size at kMaxManifestBytes before allocating anything.
        if (!plainFile() ||
            !readSmall(kManifestName, kMaxManifestBytes, BundleFault::ManifestMalformed, json))
            return Next::Error;
        ParsedManifest parsed = parseManifest(json);
        if (!parsed.manifest) {
            // The parser's refusal is copied as it stands, fault kind included.
            refuse(parsed.refusal->fault, parsed.refusal->message);
            return Next::Error;
        }
        result_.manifest = *parsed.manifest;
        // The exact bytes read are kept, because the signature is verified over them and not over
        // a re-serialised manifest.
        manifestBytes_ = json;
        seen_.insert(kManifestName);
        Next after = next();
        // A signature is taken only right after the manifest; a manifest.sig met later is refused
        // in member.
        if (after == Next::Entry && lastName_ == kSignatureName) {
            if (!plainFile() || !readSignature())
                return Next::Error;
            after = next();
        }
        // The rule runs once it is known whether a signature came. On success, the state after the
        // head (Entry or End) goes to run's loop; signatureRule is skipped when a header already
        // failed.
        return after == Next::Error || !signatureRule() ? Next::Error : after;
    }

    bool readSignature() {
        // Using kSignatureBytes as the limit refuses a longer file before reading it; the size
        // test below catches a shorter one.
        if (!readSmall(kSignatureName, kSignatureBytes, BundleFault::SignatureMalformed, signature_))
            return false;
        if (signature_.size() != kSignatureBytes)
            return refuse(BundleFault::SignatureMalformed, "manifest.sig holds " +
                                                               std::to_string(signature_.size()) +
                                                               " bytes, not the 64 of a signature");
        result_.signaturePresent = true;
        seen_.insert(kSignatureName);
        return true;
    }

    bool signatureRule() {
        // First, the presence of manifest.sig and of signedBy must agree, with or without a
        // required key. Without a key the check ends there, and signatureVerified stays false even
        // for a signed bundle. With a key, the named signer must match the key's fingerprint
        // before the signature over manifestBytes_ is verified.
        const Manifest& m = result_.manifest;
        if (result_.signaturePresent && !m.signedBy)
            return refuse(BundleFault::SignatureMalformed,
                          "manifest.sig is there but manifest.json names no signing key");
        if (!result_.signaturePresent && m.signedBy)
            return refuse(BundleFault::SignatureMissing, "manifest.json names the signing key " +
                                                             *m.signedBy + " but there is no manifest.sig");
        if (!rule_.key)
            return true;
        const std::string wanted = rule_.key->fingerprint();
        if (!result_.signaturePresent)
            return refuse(BundleFault::SignatureMissing,
                          "the bundle is not signed; a signature by " + wanted + " is required");
        // signedBy is set here: a present signature without signedBy was refused above.
        if (*m.signedBy != wanted)
            return refuse(BundleFault::OtherKey,
                          "the bundle is signed by " + *m.signedBy + ", not by the required key " + wanted);
        if (!rule_.key->verify(manifestBytes_, signature_))
            return refuse(BundleFault::SignatureWrong,
                          "manifest.sig does not verify against the key " + wanted);
        result_.signatureVerified = true;
        return true;
    }

    // The first member is not the manifest: says whether it comes later or not at all.
    Next manifestElsewhere() {
        const std::string first = lastName_;
        Next at = Next::Entry;
        // Skips from header to header until manifest.json, the clean end or an error; libarchive
        // skips the data of the members passed over.
        while ((at = next()) == Next::Entry && lastName_ != kManifestName) {
        }
        result_.refusal.reset(); // a damaged header further on is not the first fault
        // Any stop other than the clean end, a damaged header included, is reported as the
        // manifest not being first.
        if (at == Next::End)
            refuse(BundleFault::ManifestMissing, "the bundle holds no manifest.json");
        else
            refuse(BundleFault::ManifestNotFirst,
                   "manifest.json is not the first member; " + quotedName(first) + " is");
        return Next::Error;
    }

    // Refuses a member that is not a plain file: links, devices, fifos, folders with data.
    bool plainFile() {
        // The checks run in this order, so a hard link is reported as a link whatever its type,
        // and a sparse regular file is refused along with the special files.
        const mode_t type = archive_entry_filetype(entry_);
        const std::string name = quotedName(lastName_);
        if (archive_entry_hardlink(entry_) || type == AE_IFLNK)
            return refuse(BundleFault::LinkMember, name + " is a link");
        if (type == AE_IFIFO)
            return refuse(BundleFault::FifoMember, name + " is a fifo");
        // libarchive reads a folder's size as 0 and would take any data after it for headers:
        // every folder entry is refused before that, with or without content.
        if (type == AE_IFDIR)
            return refuse(BundleFault::FolderMember, name + " is a folder entry; a bundle holds files only");
        if (type != AE_IFREG || archive_entry_sparse_count(entry_) > 0)
            return refuse(BundleFault::DeviceMember, name + " is a device or another special file");
        // Both readSmall and member compare this size, so an entry without a usable one is stopped
        // here.
        if (!archive_entry_size_is_set(entry_) || archive_entry_size(entry_) < 0)
            return refuse(BundleFault::CorruptHeader, name + " has no size in its header");
        return true;
    }

    // Reads a member of at most `limit` bytes into `bytes`.
    bool readSmall(const std::string& name, std::int64_t limit, BundleFault tooLarge, QByteArray& bytes) {
        // The size is compared with limit before bytes is resized, so a header claiming a huge
        // size allocates nothing.
        const std::int64_t size = archive_entry_size(entry_);
        if (size > limit)
            return refuse(tooLarge, name + " has " + std::to_string(size) + " bytes; it may have at most " +
                                        std::to_string(limit));
        bytes.resize(qsizetype(size));
        const la_ssize_t got =
            size > 0 ? archive_read_data(archive_.get(), bytes.data(), std::size_t(size)) : 0;
        if (got < 0)
            return archiveFault("in " + quotedName(name));
        // Fewer bytes than the header promised means the data ran out.
        if (got != size)
            return refuse(BundleFault::Truncated, "the archive is truncated in " + quotedName(name));
        return true;
    }

    bool member() {
        // Checks run in order: manifest.json or manifest.sig again, a plain file, a safe name, a
        // first sighting, a manifest entry and the header's size; only then are the data read.
        // Example: a member the manifest lists with 2048 bytes whose header says 2000 is refused
        // before its data are touched.
        const std::string name = quotedName(lastName_);
        if (lastName_ == kManifestName)
            return refuse(BundleFault::DuplicateMember, "manifest.json is in the bundle twice");
        if (lastName_ == kSignatureName)
            return refuse(BundleFault::SignatureMalformed, "manifest.sig is not right after manifest.json");
        if (!plainFile())
            return false;
        if (const std::string why = unsafeNameReason(lastName_); !why.empty())
            return refuse(BundleFault::UnsafeName, "the member name " + name + " " + why);
        // seen_ already holds manifest.json and manifest.sig from readHead; insert fails on any
        // repeated name.
        if (!seen_.insert(lastName_).second)
            return refuse(BundleFault::DuplicateMember, name + " is in the bundle twice");
        const ManifestFile* listed = result_.manifest.file(lastName_);
        if (!listed)
            return refuse(BundleFault::UnlistedMember, name + " is not in the manifest");
        const std::int64_t size = archive_entry_size(entry_);
        if (size != listed->size)
            return refuse(BundleFault::SizeMismatch, name + " has " + std::to_string(size) +
                                                         " bytes; the manifest says " +
                                                         std::to_string(listed->size));
        return copy(*listed);
    }

    // Hashes a member's data, writing it to the private folder when unpacking.
    bool copy(const ManifestFile& listed) {
        // With a folder, the member's file is begun before any data are read; without one, nothing
        // is written.
        if (folder_)
            if (const std::string error = folder_->begin(listed.path); !error.empty())
                return refuse(BundleFault::UnpackFailed, error);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray chunk(kChunkBytes, '\0');
        std::int64_t total = 0;
        // Reads until libarchive reports the entry's data done. Each chunk goes to the hash and,
        // when unpacking, straight to disk, so a member is never held whole in memory.
        for (;;) {
            const la_ssize_t got = archive_read_data(archive_.get(), chunk.data(), std::size_t(chunk.size()));
            if (got < 0)
                return archiveFault("in " + quotedName(listed.path));
            if (got == 0)
                break;
            hash.addData(QByteArrayView(chunk.constData(), got));
            total += got;
            if (folder_)
                if (const std::string error = folder_->write(chunk.constData(), std::size_t(got));
                    !error.empty())
                    return refuse(BundleFault::UnpackFailed, error);
        }
        // The header's size already matched the manifest, so fewer bytes here means the archive
        // ended inside the member.
        if (total != listed.size)
            return refuse(BundleFault::Truncated, "the archive is truncated in " + quotedName(listed.path));
        // toHex gives lower-case hex, the form the manifest stores, so the strings compare
        // directly.
        if (hash.result().toHex().toStdString() != listed.sha256)
            return refuse(BundleFault::HashMismatch,
                          quotedName(listed.path) + ": its SHA-256 differs from the manifest's");
        // Counts only members that passed every check.
        result_.bytesChecked += total;
        if (folder_) {
            // The manifest's mtime has whole seconds; the parsed time goes to end as seconds since
            // the epoch. On any refusal before this point, the folder may hold a partial file,
            // which unpackBundle discards with the folder.
            const QDateTime mtime = QDateTime::fromString(QString::fromStdString(listed.mtime), Qt::ISODate);
            if (const std::string error = folder_->end(mtime.toSecsSinceEpoch()); !error.empty())
                return refuse(BundleFault::UnpackFailed, error);
        }
        return true;
    }

    // The bytes after the archive's end count towards the bundle's SHA-256 too.
    void drain() {
        // Reads whatever libarchive left unread straight from the device; take extends delivered_
        // and lastNonZero_ over it before the hash is finished.
        QByteArray chunk;
        while (!(chunk = source_.read(kChunkBytes)).isEmpty())
            take(chunk);
        result_.sha256 = bundleHash_.result().toHex().toStdString();
    }

    QIODevice& source_;
    const BundleRule& rule_;
    UnpackFolder* folder_;
    ArchivePtr archive_;
    archive_entry* entry_ = nullptr;
    // The block last handed to libarchive; it must stay untouched until the next readSource call.
    QByteArray buffer_;
    // Covers every byte read from source_, whether through libarchive or through drain.
    QCryptographicHash bundleHash_;
    // Set by the latest read only: true when that read returned no bytes.
    bool sourceEnded_ = false;
    bool sourceFailed_ = false;
    std::int64_t delivered_ = 0;    // bytes read from the file so far
    std::int64_t lastNonZero_ = -1; // the offset of the last of them that is not zero
    // Headers read so far, manifest.json and manifest.sig included.
    int members_ = 0;
    std::string lastName_;
    // The manifest exactly as read, the bytes the signature is checked over.
    QByteArray manifestBytes_;
    QByteArray signature_;
    // Names met so far; used for duplicates and for the final missing-file check.
    std::set<std::string> seen_;
    BundleCheck result_;
};

} // namespace

BundleCheck checkBundle(QIODevice& source, const BundleRule& rule) {
    // With no folder, members are hashed but nothing is written.
    return BundleReader(source, rule, nullptr).run();
}

UnpackedBundle unpackBundle(const QString& path, const BundleRule& rule, const QString& tempRoot) {
    UnpackedBundle unpacked;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        unpacked.check.refusal = BundleRefusal{BundleFault::Unreadable,
                                               path.toStdString() + ": " + file.errorString().toStdString()};
        return unpacked;
    }
    const QString root = tempRoot.isEmpty() ? QDir::tempPath() : tempRoot;
    // QTemporaryDir fills in the XXXXXX with a unique suffix and by default removes the folder and
    // its contents when destroyed. The shared_ptr lets that happen when the last UnpackedBundle
    // holding it goes.
    auto folder = std::make_shared<QTemporaryDir>(root + "/zarvex-bundle-XXXXXX");
    // chmod to 0700 keeps the folder to its owner. If creating the folder or setting its mode
    // fails, nothing is unpacked.
    if (!folder->isValid() || ::chmod(QFile::encodeName(folder->path()).constData(), 0700) != 0) {
        unpacked.check.refusal = BundleRefusal{BundleFault::UnpackFailed,
                                               "no private folder can be made in " + root.toStdString()};
        return unpacked;
    }
    {
        // target lives only while the reader runs and is gone before the result is looked at.
        UnpackFolder target(folder->path());
        unpacked.check = BundleReader(file, rule, &target).run();
    }
    if (unpacked.check.refusal)
        return unpacked; // the folder and whatever reached it go with `folder`
    const Manifest& m = unpacked.check.manifest;
    unpacked.folder = folder;
    // The script's name comes from the manifest that has just been checked, and it is joined under
    // the folder.
    unpacked.scriptPath = QDir(folder->path()).filePath(QString::fromStdString(m.script));
    if (m.settings)
        unpacked.settingsPath = QDir(folder->path()).filePath(QString::fromStdString(*m.settings));
    return unpacked;
}

bool looksLikeBundle(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The first 512 bytes are one tar header block, which keeps "ustar" at offset 257. A header
    // without that magic still counts when its name field, at offset 0, holds manifest.json
    // followed by NUL, as a bundle's first member would.
    const QByteArray head = file.read(512);
    return head.mid(kMagicOffset, 5) == "ustar" || head.startsWith(QByteArray(kManifestName) + '\0');
}

} // namespace zarvex
