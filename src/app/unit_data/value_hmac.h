#pragma once
// How a secret pool's value is recorded: an HMAC-SHA256 under a random key kept per pool in
// the database, so that a record names the value without holding it, and a short value
// cannot be found from the record by hashing every candidate.

#include <QByteArray>

#include <string>

namespace zarvex {

// A new pool key: 32 random bytes from the system's generator, as hex.
QByteArray newPoolKey();

// "hmac-sha256:" and the hex HMAC of `value` under the hex `key`.
std::string recordedSecret(const QByteArray& key, const std::string& value);

// A short name of a secret value for messages (the first 12 hex digits of its HMAC): tells
// two values apart without showing either.
std::string secretHint(const QByteArray& key, const std::string& value);

} // namespace zarvex
