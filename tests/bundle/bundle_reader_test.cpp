// The bundle reader against good and hostile archives: each hostile one refused for its
// own reason, by the check alone and by the unpack, which leaves nothing behind, inside its
// temporary root or outside it.

#include "hostile_bundles.h"
#include "release/bundle_reader.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Wraps bytes in a read-only QBuffer so checkBundle reads from memory, without any file. The
// default rule gives no key.
BundleCheck checked(const QByteArray& bytes, const BundleRule& rule = {}) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return checkBundle(buffer, rule);
}

// Each hostile case must be refused for the same fault twice, by the check from memory and by
// unpackBundle from a file. Afterwards the sandbox must hold only the bundle file and root, so the
// unpack wrote nothing inside root or beside it, whatever paths the case names.
TEST(BundleReader, RefusesEveryHostileBundleAndLeavesNothing) {
    const GoodParts parts;
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir sandbox;
        const QString root = sandbox.filePath("root");
        ASSERT_TRUE(QDir().mkpath(root));
        // The builder gets the sandbox path so a case can name places around root.
        const QByteArray bytes = c.bundle(parts, sandbox.path());
        BundleRule rule;
        if (c.requireLineKey)
            rule.key = testKeys().publicLine();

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
        // A refused unpack hands out no private folder at all.
        EXPECT_FALSE(unpacked.folder);
        EXPECT_EQ(everythingUnder(sandbox.path()), QStringList({"release.zvb", "root"}));
    }
}

// The unpack folder lives only as long as the UnpackedBundle. Leaving the inner block destroys it,
// and the last expectation checks that the folder went with it.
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
        // Only the permission bits are compared: the private folder is open to its owner alone.
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(unpacked.scriptPath, QDir(folder).filePath("load.sld"));
        EXPECT_EQ(unpacked.settingsPath, QDir(folder).filePath("LoaderDefault.ini"));
        QFile image(QDir(folder).filePath("fw.bin"));
        ASSERT_TRUE(image.open(QIODevice::ReadOnly));
        EXPECT_EQ(image.readAll(), parts.image.data);
        // The image's modification time is taken from the bundle, not from the moment of
        // unpacking.
        EXPECT_EQ(QFileInfo(image).lastModified().toUTC().toString(Qt::ISODate), "2026-01-01T00:00:00Z");
        // sha256 covers the archive's bytes as a whole. bytesChecked counts only the script,
        // settings and image contents, leaving out the manifest and the tar headers.
        EXPECT_EQ(unpacked.check.sha256,
                  QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());
        EXPECT_EQ(unpacked.check.bytesChecked,
                  parts.script.data.size() + parts.settings.data.size() + parts.image.data.size());
        EXPECT_FALSE(unpacked.check.signaturePresent);
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// A member name with folders unpacks into those folders, made under the private folder.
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

// Without a key, a signed bundle is accepted and signaturePresent is set, but signatureVerified
// stays false; signedBy is still read from the manifest. Only a rule with the matching public key
// sets signatureVerified.
TEST(BundleReader, SignaturesAreVerifiedOnlyAgainstAGivenKey) {
    const GoodParts parts;
    const QByteArray bytes = signedBundle(parts, parts.manifest(), testKeys().line);

    const BundleCheck unkeyed = checked(bytes);
    EXPECT_FALSE(unkeyed.refusal);
    EXPECT_TRUE(unkeyed.signaturePresent);
    EXPECT_FALSE(unkeyed.signatureVerified);
    EXPECT_EQ(unkeyed.manifest.signedBy, testKeys().line.fingerprint());

    BundleRule rule;
    rule.key = testKeys().publicLine();
    const BundleCheck keyed = checked(bytes, rule);
    EXPECT_FALSE(keyed.refusal) << keyed.refusal->message;
    EXPECT_TRUE(keyed.signatureVerified);
}

// Cuts run from 0 in steps of 97, which does not divide 512, so they fall at shifting points
// inside headers and data. end is the last byte of the image data; any cut before it leaves the
// archive incomplete and must be refused.
TEST(BundleReader, EveryTruncationIsRefused) {
    const GoodParts parts;
    const QByteArray tar = tarOf(parts.members(parts.manifest()));
    const qsizetype end = headerOffset(tar, "fw.bin") + 512 + parts.image.data.size();
    for (qsizetype cut = 0; cut < end; cut += 97) {
        const BundleCheck check = checked(tar.left(cut));
        EXPECT_TRUE(check.refusal) << "cut at " << cut;
    }
}

// Names come back in single quotes. Control characters and the backslash are written as \x
// escapes, here ESC as \x1b and the backslash as \x5c, while printable characters stay. A
// 300-character name is cut to its first 200 characters plus "...".
TEST(BundleReader, NamesAreShownWithoutTheirControlCharacters) {
    EXPECT_EQ(quotedName("fw.bin"), "'fw.bin'");
    EXPECT_EQ(quotedName("fw\x1b[2J\\.bin"), "'fw\\x1b[2J\\x5c.bin'");
    EXPECT_EQ(quotedName(std::string(300, 'a')), "'" + std::string(200, 'a') + "...'");
}

// A bundle is known by its content, not its extension. A tar named .sld counts, and so does a tar
// whose only member has a hostile name, since this only says what the file is, not that it is
// good. Script text, an empty file and a missing file do not count.
TEST(BundleReader, KnowsABundleByItsContent) {
    QTemporaryDir dir;
    const GoodParts parts;
    // Returns the file's full path. The QFile closes when the lambda returns, so the bytes are on
    // disk before looksLikeBundle reads them.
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
