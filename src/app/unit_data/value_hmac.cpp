/*
 * Makes per-pool HMAC keys and turns a secret value into its recorded form and a short hint, both
 * taken from the same hex HMAC-SHA256.
 */
#include "app/unit_data/value_hmac.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <array>

namespace zarvex {

namespace {

constexpr int kKeyWords = 8; // 32 bytes
constexpr int kHintDigits = 12;

// The key is kept as hex and decoded before use; the result is lowercase hex, 64 digits for
// SHA-256.
QByteArray mac(const QByteArray& key, const std::string& value) {
    return QMessageAuthenticationCode::hash(QByteArray::fromStdString(value), QByteArray::fromHex(key),
                                            QCryptographicHash::Sha256)
        .toHex();
}

} // namespace

QByteArray newPoolKey() {
    std::array<quint32, kKeyWords> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), int(sizeof(words))).toHex();
}

std::string recordedSecret(const QByteArray& key, const std::string& value) {
    return "hmac-sha256:" + mac(key, value).toStdString();
}

std::string secretHint(const QByteArray& key, const std::string& value) {
    // The same key and value always give the same hint, so messages about one value match.
    return mac(key, value).left(kHintDigits).toStdString();
}

} // namespace zarvex
