// The bundle reader against good and hostile archives: each hostile one refused for its
// own reason, by the check alone and by the unpack, which leaves nothing behind, inside its
// temporary root or outside it.

#include "release/bundle_reader.h"
#include "release/ed25519_key.h"
#include "tar_builder.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

struct Keys {
    QTemporaryDir dir;
    Ed25519Key line = make("line");
    Ed25519Key other = make("other");

    Ed25519Key make(const QString& name) {
        writeKeyPair(dir.filePath(name));
        return *Ed25519Key::readPrivate(dir.filePath(name + ".key")).key;
    }
    Ed25519Key publicLine() const { return *Ed25519Key::readPublic(dir.filePath("line.pub")).key; }
};

const Keys& keys() {
    static const Keys k;
    return k;
}

BundleCheck checked(const QByteArray& bytes, const BundleRule& rule = {}) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return checkBundle(buffer, rule);
}

QByteArray signedBundle(const GoodParts& parts, Manifest m, const Ed25519Key& key) {
    m.signedBy = key.fingerprint();
    return tarOf(parts.members(m, key.sign(manifestJson(m))));
}

// Every file and folder under `path`, relative to it.
QStringList everythingUnder(const QString& path) {
    QStringList found;
    QDir dir(path);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        found << dir.relativeFilePath(info.filePath());
        if (info.isDir() && !info.isSymLink())
            for (const QString& inner : everythingUnder(info.filePath()))
                found << dir.relativeFilePath(info.filePath()) + "/" + inner;
    }
    return found;
}

struct HostileCase {
    const char* name;
    std::function<QByteArray(const GoodParts&, const QString& sandbox)> bundle;
    BundleFault fault;
    bool requireLineKey = false;
};

std::vector<TarMember> with(std::vector<TarMember> members,
                            const std::function<void(std::vector<TarMember>&)>& edit) {
    edit(members);
    return members;
}

QByteArray retyped(const GoodParts& p, char typeFlag) {
    QByteArray tar = tarOf(p.members(p.manifest()));
    retype(tar, headerOffset(tar, "fw.bin"), typeFlag);
    return tar;
}

const std::vector<HostileCase>& hostileCases() {
    static const std::vector<HostileCase> cases = {
        {"a flipped byte in the image",
         [](const GoodParts& p, const QString&) {
             GoodParts changed = p;
             changed.image.data[1000] = char(changed.image.data[1000] ^ 0x01);
             return tarOf(changed.members(p.manifest()));
         },
         BundleFault::HashMismatch},
        {"a member added",
         [](const GoodParts& p, const QString&) {
             return tarOf(
                 with(p.members(p.manifest()), [](auto& m) { m.push_back(TarMember("extra.bin", "x")); }));
         },
         BundleFault::UnlistedMember},
        {"a member removed",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()), [](auto& m) { m.pop_back(); }));
         },
         BundleFault::MissingFile},
        {"a ../ name",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()),
                               [](auto& m) { m.push_back(TarMember("../escaped.bin", "x")); }));
         },
         BundleFault::UnsafeName},
        {"an absolute name",
         [](const GoodParts& p, const QString& sandbox) {
             const std::string target = QDir(sandbox).filePath("absolute.bin").toStdString();
             return tarOf(
                 with(p.members(p.manifest()), [&](auto& m) { m.push_back(TarMember(target, "x")); }));
         },
         BundleFault::UnsafeName},
        {"a symbolic link",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()),
                               [](auto& m) { m.push_back(symlinkMember("link.bin", "/etc/passwd")); }));
         },
         BundleFault::LinkMember},
        {"a hard link",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()),
                               [](auto& m) { m.push_back(hardlinkMember("again.bin", "fw.bin")); }));
         },
         BundleFault::LinkMember},
        {"a duplicate name",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()), [&](auto& m) { m.push_back(p.image); }));
         },
         BundleFault::DuplicateMember},
        {"a truncated archive",
         [](const GoodParts& p, const QString&) {
             const QByteArray tar = tarOf(p.members(p.manifest()));
             return tar.left(headerOffset(tar, "fw.bin") + 512 + 1500);
         },
         BundleFault::Truncated},
        {"a manifest that lies about a size",
         [](const GoodParts& p, const QString&) {
             Manifest m = p.manifest();
             m.files[2].size += 1;
             return tarOf(p.members(m));
         },
         BundleFault::SizeMismatch},
        {"unsigned where a signature is required",
         [](const GoodParts& p, const QString&) { return tarOf(p.members(p.manifest())); },
         BundleFault::SignatureMissing, true},
        {"signed by another key where a signature is required",
         [](const GoodParts& p, const QString&) { return signedBundle(p, p.manifest(), keys().other); },
         BundleFault::OtherKey, true},
        {"a manifest changed after it was signed",
         [](const GoodParts& p, const QString&) {
             Manifest m = p.manifest();
             m.signedBy = keys().line.fingerprint();
             const QByteArray signature = keys().line.sign(manifestJson(m));
             m.label = "line-7 1.3";
             return tarOf(p.members(m, signature));
         },
         BundleFault::SignatureWrong, true},
        {"a signature of the wrong length",
         [](const GoodParts& p, const QString&) {
             Manifest m = p.manifest();
             m.signedBy = keys().line.fingerprint();
             return tarOf(p.members(m, QByteArray(10, 'x')));
         },
         BundleFault::SignatureMalformed},
        {"a signature the manifest does not announce",
         [](const GoodParts& p, const QString&) {
             return tarOf(p.members(p.manifest(), keys().line.sign(manifestJson(p.manifest()))));
         },
         BundleFault::SignatureMalformed},
        {"a signing key named but no signature",
         [](const GoodParts& p, const QString&) {
             Manifest m = p.manifest();
             m.signedBy = keys().line.fingerprint();
             return tarOf(p.members(m));
         },
         BundleFault::SignatureMissing},
        {"a signature that is not second",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()),
                               [](auto& m) { m.push_back(TarMember(kSignatureName, QByteArray(64, 's'))); }));
         },
         BundleFault::SignatureMalformed},
        {"a second manifest",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()), [](auto& m) { m.push_back(m.front()); }));
         },
         BundleFault::DuplicateMember},
        {"the manifest not first",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()), [](auto& m) { std::swap(m[0], m[1]); }));
         },
         BundleFault::ManifestNotFirst},
        {"no manifest",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()), [](auto& m) { m.erase(m.begin()); }));
         },
         BundleFault::ManifestMissing},
        {"a manifest that is not JSON",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()), [](auto& m) { m[0].data = "{\"schema\": "; }));
         },
         BundleFault::ManifestMalformed},
        {"a manifest listing a ../ path",
         [](const GoodParts& p, const QString&) {
             Manifest m = p.manifest();
             m.files[2].path = "../fw.bin";
             return tarOf(p.members(m));
         },
         BundleFault::ManifestMalformed},
        {"a fifo", [](const GoodParts& p, const QString&) { return retyped(p, '6'); },
         BundleFault::FifoMember},
        {"a device", [](const GoodParts& p, const QString&) { return retyped(p, '3'); },
         BundleFault::DeviceMember},
        {"a folder entry with content", [](const GoodParts& p, const QString&) { return retyped(p, '5'); },
         BundleFault::FolderMember},
        {"an empty folder entry",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()),
                               [](auto& m) { m.insert(m.begin() + 1, folderMember("images/")); }));
         },
         BundleFault::FolderMember},
        {"a damaged header",
         [](const GoodParts& p, const QString&) {
             QByteArray tar = tarOf(p.members(p.manifest()));
             tar[headerOffset(tar, "fw.bin") + 1] = 'X'; // the name no longer matches the checksum
             return tar;
         },
         BundleFault::CorruptHeader},
        {"not a tar archive",
         [](const GoodParts&, const QString&) {
             return QByteArray(1024, '\0').replace(0, 9, "_TC \"^M\"\n");
         },
         BundleFault::CorruptHeader},
    };
    return cases;
}

TEST(BundleReader, RefusesEveryHostileBundleAndLeavesNothing) {
    const GoodParts parts;
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir sandbox;
        const QString root = sandbox.filePath("root");
        ASSERT_TRUE(QDir().mkpath(root));
        const QByteArray bytes = c.bundle(parts, sandbox.path());
        BundleRule rule;
        if (c.requireLineKey)
            rule.key = keys().publicLine();

        const BundleCheck check = checked(bytes, rule);
        ASSERT_TRUE(check.refusal.has_value());
        EXPECT_EQ(check.refusal->fault, c.fault)
            << bundleFaultId(check.refusal->fault) << ": " << check.refusal->message;
        EXPECT_FALSE(check.refusal->message.empty());

        const QString file = sandbox.filePath("release.zvb");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        const UnpackedBundle unpacked = unpackBundle(file, rule, root);
        ASSERT_FALSE(unpacked.good());
        EXPECT_EQ(unpacked.check.refusal->fault, c.fault);
        EXPECT_FALSE(unpacked.folder);
        EXPECT_EQ(everythingUnder(sandbox.path()), QStringList({"release.zvb", "root"}));
    }
}

TEST(BundleReader, AGoodBundleUnpacksIntoAPrivateFolderThatGoesAway) {
    const GoodParts parts;
    QTemporaryDir sandbox;
    const QByteArray bytes = tarOf(parts.members(parts.manifest()));
    const QString file = sandbox.filePath("release.zvb");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    QString folder;
    {
        const UnpackedBundle unpacked = unpackBundle(file, {}, sandbox.path());
        ASSERT_TRUE(unpacked.good()) << unpacked.check.refusal->message;
        folder = unpacked.folder->path();
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(unpacked.scriptPath, QDir(folder).filePath("load.sld"));
        EXPECT_EQ(unpacked.settingsPath, QDir(folder).filePath("LoaderDefault.ini"));
        QFile image(QDir(folder).filePath("fw.bin"));
        ASSERT_TRUE(image.open(QIODevice::ReadOnly));
        EXPECT_EQ(image.readAll(), parts.image.data);
        EXPECT_EQ(QFileInfo(image).lastModified().toUTC().toString(Qt::ISODate), "2026-01-01T00:00:00Z");
        EXPECT_EQ(unpacked.check.sha256,
                  QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());
        EXPECT_EQ(unpacked.check.bytesChecked,
                  parts.script.data.size() + parts.settings.data.size() + parts.image.data.size());
        EXPECT_FALSE(unpacked.check.signaturePresent);
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(BundleReader, NestedImagesUnpackIntoTheirFolders) {
    GoodParts parts;
    parts.image.name = "images/v2/fw.bin";
    QTemporaryDir sandbox;
    const QString file = sandbox.filePath("release.zvb");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(tarOf(parts.members(parts.manifest())));
    out.close();
    const UnpackedBundle unpacked = unpackBundle(file, {}, sandbox.path());
    ASSERT_TRUE(unpacked.good()) << unpacked.check.refusal->message;
    EXPECT_TRUE(QFileInfo(QDir(unpacked.folder->path()).filePath("images/v2/fw.bin")).isFile());
}

TEST(BundleReader, SignaturesAreVerifiedOnlyAgainstAGivenKey) {
    const GoodParts parts;
    const QByteArray bytes = signedBundle(parts, parts.manifest(), keys().line);

    const BundleCheck unkeyed = checked(bytes);
    EXPECT_FALSE(unkeyed.refusal);
    EXPECT_TRUE(unkeyed.signaturePresent);
    EXPECT_FALSE(unkeyed.signatureVerified);
    EXPECT_EQ(unkeyed.manifest.signedBy, keys().line.fingerprint());

    BundleRule rule;
    rule.key = keys().publicLine();
    const BundleCheck keyed = checked(bytes, rule);
    EXPECT_FALSE(keyed.refusal) << keyed.refusal->message;
    EXPECT_TRUE(keyed.signatureVerified);
}

TEST(BundleReader, EveryTruncationIsRefused) {
    const GoodParts parts;
    const QByteArray tar = tarOf(parts.members(parts.manifest()));
    const qsizetype end = headerOffset(tar, "fw.bin") + 512 + parts.image.data.size();
    for (qsizetype cut = 0; cut < end; cut += 97) {
        const BundleCheck check = checked(tar.left(cut));
        EXPECT_TRUE(check.refusal) << "cut at " << cut;
    }
}

TEST(BundleReader, KnowsABundleByItsContent) {
    QTemporaryDir dir;
    const GoodParts parts;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    EXPECT_TRUE(looksLikeBundle(write("release.sld", tarOf(parts.members(parts.manifest())))));
    EXPECT_TRUE(looksLikeBundle(write("hostile.zvb", tarOf({TarMember("../x", "y")}))));
    EXPECT_FALSE(looksLikeBundle(write("load.sld", parts.script.data)));
    EXPECT_FALSE(looksLikeBundle(write("empty.sld", {})));
    EXPECT_FALSE(looksLikeBundle(dir.filePath("missing.zvb")));
}

} // namespace
