/*
 * Sets or removes one environment variable for a scope. The destructor restores the value it held
 * before, or removes it again if it was unset.
 */
#include "platform_helpers.h"

namespace zarvex::test {

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (qEnvironmentVariableIsSet(name))
        saved_ = qgetenv(name);
    if (value)
        qputenv(name, QByteArray::fromStdString(*value));
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (saved_)
        qputenv(name_.constData(), *saved_);
    else
        qunsetenv(name_.constData());
}

} // namespace zarvex::test
