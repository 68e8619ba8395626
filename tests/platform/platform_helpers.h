#pragma once
// Helpers for the platform integration tests: a scoped environment variable, and from support/
// the pseudo-terminal made in the test and the bounded wait that pumps the real event loop.

#include "platform/qt_clock.h"
#include "support/pseudo_terminal.h"
#include "support/pump.h"

#include <QByteArray>

#include <optional>
#include <string>

namespace zarvex::test {

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray name_;
    std::optional<QByteArray> saved_;
};

} // namespace zarvex::test
