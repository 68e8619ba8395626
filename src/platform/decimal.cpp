// Decimal numbers as formatted input reads them.

#include "platform/decimal.h"

#include <cctype>
#include <climits>

namespace zarvex {

namespace {

// One "%d" conversion at `pos`; advances pos past it. nullopt when no digit follows.
std::optional<long> scanInt(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    const std::size_t digits = pos;
    long value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        // Saturates instead of overflowing on absurdly long numbers.
        value = value > (LONG_MAX - 9) / 10 ? LONG_MAX : value * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos == digits)
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace

long readDecimal(std::string_view text) {
    std::size_t pos = 0;
    return scanInt(text, pos).value_or(0);
}

std::optional<Version> readVersion(std::string_view text) {
    std::size_t pos = 0;
    const auto major = scanInt(text, pos);
    if (!major || pos >= text.size() || text[pos] != '.')
        return std::nullopt;
    ++pos;
    const auto minor = scanInt(text, pos);
    if (!minor)
        return std::nullopt;
    return Version{*major, *minor};
}

} // namespace zarvex
