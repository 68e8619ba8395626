/*
 * Loads, generates, signs with and verifies Ed25519 keys through OpenSSL's EVP interface, holding
 * each EVP_PKEY in a shared_ptr whose deleter frees it. readPrivate and readPublic both go through
 * read, which parses the PEM text of the file and refuses encrypted keys and keys of any other
 * algorithm. writeKeyPair makes a fresh key, renders both halves as PEM with pemOf and stores them
 * with writeNewFile. Failures come back as a message naming the file, or as an empty result, never
 * as an exception.
 */
#include "release/ed25519_key.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvex {

namespace {

// Ed25519 public keys are 32 raw bytes; fingerprintOf refuses any other length.
constexpr std::size_t kPublicKeyBytes = 32;
// A key file is a few hundred bytes; anything much larger is not one.
constexpr qint64 kMaxKeyFileBytes = 64 * 1024;

// These deleters let unique_ptr free the OpenSSL memory BIO and digest context on every return
// path, the early failure returns included.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Never asks for a pass phrase: an encrypted key is simply not read.
int noPassPhrase(char*, int, int, void*) {
    // A pass phrase length of 0 makes OpenSSL's PEM reader fail on an encrypted key instead of
    // falling back to a prompt on the terminal.
    return 0;
}

// The PEM text of a key, private or public.
QByteArray pemOf(EVP_PKEY* key, bool isPrivate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    const int ok = isPrivate ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                             : PEM_write_bio_PUBKEY(bio.get(), key);
    if (ok != 1)
        return {};
    char* data = nullptr;
    // The memory BIO still owns `data`; the QByteArray copies it before bio is freed on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, qsizetype(size));
}

// Writes `bytes` to a new file of mode `mode`; empty when done, else why not.
std::string writeNewFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL refuses any existing file and O_NOFOLLOW a symbolic link at the path, so the key only
    // ever goes into a file this call created.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return path.toStdString() + ": " + std::strerror(errno);
    std::string error;
    // fchmod sets the exact mode, because the umask may have narrowed the one given to open. A
    // write that returns fewer bytes than asked counts as a failure.
    if (::fchmod(fd, mode) != 0 || ::write(fd, bytes.constData(), std::size_t(bytes.size())) != bytes.size())
        error = path.toStdString() + ": " + std::strerror(errno);
    if (::close(fd) != 0 && error.empty())
        error = path.toStdString() + ": " + std::strerror(errno);
    // On any failure the partly written file is removed, so no half-written key is left behind.
    if (!error.empty())
        ::unlink(name.constData());
    return error;
}

// SHA-256 of the raw 32-byte public key, lower-case hex.
std::string fingerprintOf(EVP_PKEY* key) {
    unsigned char raw[kPublicKeyBytes];
    std::size_t size = sizeof raw;
    // Fails for a key that has no raw public form or whose length is not 32; the fingerprint is
    // then empty.
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != kPublicKeyBytes) {
        ERR_clear_error();
        return {};
    }
    const QByteArray bytes(reinterpret_cast<const char*>(raw), qsizetype(size));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

} // namespace

Ed25519Key::Loaded Ed25519Key::readPrivate(const QString& path) {
    return read(path, true);
}

Ed25519Key::Loaded Ed25519Key::readPublic(const QString& path) {
    return read(path, false);
}

Ed25519Key::Loaded Ed25519Key::read(const QString& path, bool isPrivate) {
    const std::string name = path.toStdString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, name + ": " + file.errorString().toStdString()};
    // Only the first kMaxKeyFileBytes are read, so anything past them is ignored.
    const QByteArray pem = file.read(kMaxKeyFileBytes);
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    EVP_PKEY* key = isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassPhrase, nullptr)
                              : PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassPhrase, nullptr);
    // Cleared on both outcomes, so no error from this read stays queued for the next OpenSSL call
    // on the thread.
    ERR_clear_error();
    const char* kind = isPrivate ? "private" : "public";
    if (!key)
        return {std::nullopt, name + ": not a PEM " + std::string(kind) + " key without a pass phrase"};
    // A valid PEM key of another algorithm, RSA for instance, is freed here and refused.
    if (!EVP_PKEY_is_a(key, "ED25519")) {
        EVP_PKEY_free(key);
        return {std::nullopt, name + ": not an Ed25519 " + std::string(kind) + " key"};
    }
    // The shared_ptr takes ownership with EVP_PKEY_free as its deleter, so copies of this
    // Ed25519Key share one key.
    return {Ed25519Key(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free), isPrivate), {}};
}

std::string Ed25519Key::fingerprint() const {
    return fingerprintOf(key_.get());
}

QByteArray Ed25519Key::sign(const QByteArray& data) const {
    if (!private_)
        return {};
    ContextPtr ctx(EVP_MD_CTX_new());
    // Ed25519 signs the whole message in one pass, so the digest given to init is null and the
    // one-shot EVP_DigestSign is used. It fills the 64-byte buffer and sets size, which must come
    // back as exactly 64.
    QByteArray signature(kSignatureBytes, '\0');
    std::size_t size = std::size_t(signature.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, bytes,
                       std::size_t(data.size())) != 1 ||
        size != std::size_t(kSignatureBytes)) {
        ERR_clear_error();
        return {};
    }
    return signature;
}

bool Ed25519Key::verify(const QByteArray& data, const QByteArray& signature) const {
    // A signature of the wrong length is refused before OpenSSL is reached.
    if (signature.size() != kSignatureBytes)
        return false;
    ContextPtr ctx(EVP_MD_CTX_new());
    const bool good =
        ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                         std::size_t(signature.size()),
                         reinterpret_cast<const unsigned char*>(data.constData()),
                         std::size_t(data.size())) == 1;
    // Cleared whichever way the verification went, so a rejected signature leaves no queued error
    // behind.
    ERR_clear_error();
    return good;
}

KeyPairWritten writeKeyPair(const QString& name) {
    // For the name "release" this gives release.key and release.pub. The fingerprint stays empty
    // unless both files are written.
    KeyPairWritten result{{}, name + ".key", name + ".pub", {}};
    for (const QString& path : {result.privatePath, result.publicPath})
        if (QFile::exists(path) || QFileInfo(path).isSymLink()) {
            result.error = path.toStdString() + ": exists already; a key is never overwritten";
            return result;
        }
    EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!raw) {
        ERR_clear_error();
        result.error = "OpenSSL cannot make an Ed25519 key";
        return result;
    }
    const std::shared_ptr<EVP_PKEY> key(raw, EVP_PKEY_free);
    const QByteArray privatePem = pemOf(key.get(), true);
    const QByteArray publicPem = pemOf(key.get(), false);
    if (privatePem.isEmpty() || publicPem.isEmpty()) {
        result.error = "OpenSSL cannot write the key as PEM";
        return result;
    }
    // The private file is written first with mode 0600. If the public one then fails, the private
    // one is removed, so the two files appear together or not at all.
    result.error = writeNewFile(result.privatePath, privatePem, 0600);
    if (result.error.empty()) {
        result.error = writeNewFile(result.publicPath, publicPem, 0644);
        if (!result.error.empty())
            QFile::remove(result.privatePath);
    }
    if (result.error.empty())
        result.fingerprint = fingerprintOf(key.get());
    return result;
}

} // namespace zarvex
