#pragma once
// Decimal numbers as formatted input reads them: from script arguments, settings and
// the unit's version reply.

#include <optional>
#include <string_view>

namespace zarvex {

// Reads a decimal number as formatted input does: optional leading white space, an
// optional sign, digits; the rest ignored; no digits give 0. Saturates at the int range.
long readDecimal(std::string_view text);

// Reads "%d.%d" from the start of the text; nullopt unless both numbers convert.
struct Version {
    long major;
    long minor;
};
std::optional<Version> readVersion(std::string_view text);

} // namespace zarvex
