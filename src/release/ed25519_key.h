#pragma once
// Ed25519 keys for signing release bundles, through OpenSSL 3: key pairs written as PEM,
// the fingerprint (SHA-256 of the raw 32-byte public key, lower-case hex), signatures of
// 64 bytes over exact bytes.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <utility>

using EVP_PKEY = struct evp_pkey_st;

namespace zarvex {

inline constexpr int kSignatureBytes = 64;

class Ed25519Key {
public:
    struct Loaded;

    // A PEM file holding a private key (PKCS #8), or a public one (SubjectPublicKeyInfo).
    static Loaded readPrivate(const QString& path);
    static Loaded readPublic(const QString& path);

    bool hasPrivate() const { return private_; }
    std::string fingerprint() const;
    // The 64-byte signature of `data`; empty without the private key.
    QByteArray sign(const QByteArray& data) const;
    bool verify(const QByteArray& data, const QByteArray& signature) const;

private:
    Ed25519Key(std::shared_ptr<EVP_PKEY> key, bool isPrivate) : key_(std::move(key)), private_(isPrivate) {}
    static Loaded read(const QString& path, bool isPrivate);

    std::shared_ptr<EVP_PKEY> key_;
    bool private_ = false;
};

struct Ed25519Key::Loaded {
    std::optional<Ed25519Key> key;
    std::string error; // when there is no key: why, naming the file
};

struct KeyPairWritten {
    std::string error; // empty when both files were written
    QString privatePath;
    QString publicPath;
    std::string fingerprint;
};

// Writes NAME.key (the private key, PEM, mode 0600) and NAME.pub (the public key, PEM).
// Refused, writing nothing, when either file exists.
KeyPairWritten writeKeyPair(const QString& name);

} // namespace zarvex
