// Ed25519 keys: a key pair written once with the private half private, the fingerprint as
// an outside tool would compute it, signatures that verify only for the exact bytes and key.

#include "release/ed25519_key.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zarvex;

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The SHA-256 of the last 32 bytes of the DER public key inside the PEM: the raw key.
std::string fingerprintFromPem(const QByteArray& pem) {
    QByteArray base64;
    for (const QByteArray& line : pem.split('\n'))
        if (!line.startsWith("-----"))
            base64 += line;
    const QByteArray der = QByteArray::fromBase64(base64);
    return QCryptographicHash::hash(der.right(32), QCryptographicHash::Sha256).toHex().toStdString();
}

TEST(Ed25519Key, KeyPairIsWrittenOnceWithAPrivateKeyFile) {
    QTemporaryDir dir;
    const QString name = dir.filePath("line");
    const KeyPairWritten written = writeKeyPair(name);
    ASSERT_TRUE(written.error.empty()) << written.error;
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(written.privatePath).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(contents(written.privatePath).startsWith("-----BEGIN PRIVATE KEY-----"));
    EXPECT_TRUE(contents(written.publicPath).startsWith("-----BEGIN PUBLIC KEY-----"));
    EXPECT_EQ(written.fingerprint, fingerprintFromPem(contents(written.publicPath)));
    EXPECT_EQ(Ed25519Key::readPublic(written.publicPath).key->fingerprint(), written.fingerprint);
    EXPECT_EQ(Ed25519Key::readPrivate(written.privatePath).key->fingerprint(), written.fingerprint);

    const QByteArray before = contents(written.privatePath);
    EXPECT_FALSE(writeKeyPair(name).error.empty());
    EXPECT_EQ(contents(written.privatePath), before);

    QFile::remove(written.privatePath);
    EXPECT_FALSE(writeKeyPair(name).error.empty()) << "the public half alone is not overwritten either";
    EXPECT_FALSE(QFile::exists(written.privatePath));
}

TEST(Ed25519Key, SignaturesVerifyForTheExactBytesAndKey) {
    QTemporaryDir dir;
    writeKeyPair(dir.filePath("a"));
    writeKeyPair(dir.filePath("b"));
    const Ed25519Key a = *Ed25519Key::readPrivate(dir.filePath("a.key")).key;
    const Ed25519Key aPublic = *Ed25519Key::readPublic(dir.filePath("a.pub")).key;
    const Ed25519Key bPublic = *Ed25519Key::readPublic(dir.filePath("b.pub")).key;
    EXPECT_NE(a.fingerprint(), bPublic.fingerprint());

    const QByteArray data = "{\"schema\": \"zarvex.bundle/1\"}\n";
    const QByteArray signature = a.sign(data);
    ASSERT_EQ(signature.size(), kSignatureBytes);
    EXPECT_TRUE(aPublic.verify(data, signature));
    EXPECT_FALSE(bPublic.verify(data, signature));
    EXPECT_FALSE(aPublic.verify(data + " ", signature));
    QByteArray flipped = signature;
    flipped[5] = char(flipped[5] ^ 0x40);
    EXPECT_FALSE(aPublic.verify(data, flipped));
    EXPECT_FALSE(aPublic.verify(data, signature.left(63)));
    EXPECT_TRUE(aPublic.sign(data).isEmpty()) << "a public key signs nothing";
}

TEST(Ed25519Key, FilesThatAreNotEd25519KeysAreRefused) {
    QTemporaryDir dir;
    writeKeyPair(dir.filePath("a"));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    const QString garbage = write("garbage.pub", "not a key\n");
    // A P-256 public key is a PEM public key, but not one of ours.
    const QString ec = write("ec.pub", "-----BEGIN PUBLIC KEY-----\n"
                                       "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEIKWD8AppYmeBs/qAYmB1eue/KOua\n"
                                       "dXb4eRVHAPKhXCLKF0kXXm1AuLehygE7oiWqV7Hu35svCnC+nMU1vWQkAA==\n"
                                       "-----END PUBLIC KEY-----\n");
    for (const QString& path : {garbage, ec, dir.filePath("missing.pub"), dir.filePath("a.key")}) {
        const Ed25519Key::Loaded loaded = Ed25519Key::readPublic(path);
        EXPECT_FALSE(loaded.key) << path.toStdString();
        EXPECT_FALSE(loaded.error.empty());
    }
    EXPECT_FALSE(Ed25519Key::readPrivate(dir.filePath("a.pub")).key);
}

} // namespace
