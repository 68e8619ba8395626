/*
 * Parses the arguments of generated pools and writes their values. readNumberRange gives the range
 * that ValuePattern::read needs to check a pattern against, and format then writes each number of
 * that range. readMac and macText convert between the colon form of a MAC address and a 48-bit
 * number, so the next address is the number plus one.
 */
#include "app/pool/value_patterns.h"

#include <QString>
#include <QStringList>

#include <cctype>
#include <charconv>

namespace zarvex {

namespace {

constexpr int kMaxWidth = 20; // the digits of the largest 64-bit number
constexpr int kMacBytes = 6;

// The whole text as a base-10 unsigned number: "007" gives 7, while "", "-1", " 7", "7x" and
// anything above 2^64-1 give nullopt.
std::optional<std::uint64_t> number(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, problem] = std::from_chars(text.data(), end, value);
    if (text.empty() || problem != std::errc() || at != end)
        return std::nullopt;
    return value;
}

// The digit count of `number` in `base`, at least 1: 0 gives 1, 5000 in base 10 gives 4, and 255
// in base 16 gives 2.
int digits(std::uint64_t number, int base) {
    int count = 1;
    while (number >= std::uint64_t(base)) {
        number /= base;
        ++count;
    }
    return count;
}

bool printable(const std::string& text) {
    for (const unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

std::optional<NumberRange> readNumberRange(const std::string& text, std::string& error) {
    const std::size_t dots = text.find("..");
    const std::optional<std::uint64_t> first =
        dots == std::string::npos ? std::nullopt : number(text.substr(0, dots));
    const std::optional<std::uint64_t> last =
        dots == std::string::npos ? std::nullopt : number(text.substr(dots + 2));
    if (!first || !last) {
        error = "--range takes FIRST..LAST, two decimal numbers (1..5000), not '" + text + "'";
        return std::nullopt;
    }
    if (*first > *last) {
        error = "--range " + text + ": FIRST is greater than LAST";
        return std::nullopt;
    }
    // This is checked only after FIRST <= LAST, so the subtraction cannot wrap. 1..10000000 spans
    // 9,999,999 and passes with 10,000,000 values; 0..10000000 is refused.
    if (*last - *first >= kMaxGeneratedValues) {
        error =
            "--range " + text + ": a pool holds at most " + std::to_string(kMaxGeneratedValues) + " values";
        return std::nullopt;
    }
    return NumberRange{*first, *last};
}

std::optional<ValuePattern> ValuePattern::read(const std::string& text, const NumberRange& range,
                                               std::string& error) {
    const auto refuse = [&](const std::string& why) {
        error = "--pattern '" + text + "': " + why;
        return std::nullopt;
    };
    if (!printable(text))
        return refuse("a pattern is printable text, without control characters");
    ValuePattern pattern;
    bool converted = false;
    // Literal text goes to before_ until the conversion is read, then to after_.
    std::string* out = &pattern.before_;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *out += '%';
            ++i;
            continue;
        }
        if (converted)
            return refuse("a pattern writes the number once: one of %d, %0Nd, %X, %x, %0NX");
        std::size_t at = i + 1;
        std::string width;
        // A width is given only after a leading 0: "%06d" reads width 6, while "%6d" stops at the
        // 6 and is refused as an unknown conversion.
        if (at < text.size() && text[at] == '0') {
            while (++at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
                width += text[at];
            if (width.empty())
                return refuse("a width follows the 0 (%06d)");
        }
        if (at >= text.size() || (text[at] != 'd' && text[at] != 'X' && text[at] != 'x'))
            return refuse("the conversions are %d, %0Nd, %X, %x and %0NX (N: the exact width)");
        // A width too large to parse becomes kMaxWidth + 1, so the check below refuses it.
        pattern.width_ = width.empty() ? 0 : int(number(width).value_or(kMaxWidth + 1));
        if (!width.empty() && (pattern.width_ < 1 || pattern.width_ > kMaxWidth))
            return refuse("a width is 1 to " + std::to_string(kMaxWidth));
        pattern.base_ = text[at] == 'd' ? 10 : 16;
        pattern.upper_ = text[at] == 'X';
        converted = true;
        out = &pattern.after_;
        i = at;
    }
    if (!converted)
        return refuse("the pattern has no %d, %0Nd, %X, %x or %0NX for the number");
    // Only the last number is checked, because it is the largest. "SN%06d" with 1..1000000 is
    // refused, since 1000000 needs 7 digits.
    if (pattern.width_ > 0 && digits(range.last, pattern.base_) > pattern.width_)
        return refuse("the last value " + std::to_string(range.last) + " needs " +
                      std::to_string(digits(range.last, pattern.base_)) + " digits, and the width is " +
                      std::to_string(pattern.width_));
    return pattern;
}

std::string ValuePattern::format(std::uint64_t number) const {
    QString digitsText = QString::number(number, base_);
    if (upper_)
        digitsText = digitsText.toUpper();
    // Pads to the width but never cuts; read's check keeps every number of the range within it.
    // "SN-%06d" writes 42 as SN-000042, and "%04X" writes 255 as 00FF.
    if (width_ > 0)
        digitsText = digitsText.rightJustified(width_, '0');
    return before_ + digitsText.toStdString() + after_;
}

std::optional<std::uint64_t> readMac(const std::string& text, std::string& error) {
    const QStringList bytes = QString::fromStdString(text).split(':');
    std::uint64_t mac = 0;
    // The loop runs over every part even when the count is wrong, but ok then stays false. Each
    // byte shifts in from the right, so 00:1B:C5:00:00:01 gives 0x001BC5000001.
    bool ok = bytes.size() == kMacBytes;
    for (const QString& byte : bytes) {
        const bool hex =
            byte.size() == 2 && std::isxdigit(byte[0].toLatin1()) && std::isxdigit(byte[1].toLatin1());
        const uint value = hex ? byte.toUInt(nullptr, 16) : 0;
        ok = ok && hex;
        mac = (mac << 8) | value;
    }
    if (!ok) {
        error = "--mac takes an address of six hex bytes, 00:1B:C5:00:00:00, not '" + text + "'";
        return std::nullopt;
    }
    return mac;
}

std::string macText(std::uint64_t mac) {
    QStringList bytes;
    // Shifts of 40, 32 and so on down to 0 take the six low bytes, highest first, each as two
    // upper-case hex digits. Bits above 48 are not written.
    for (int shift = 8 * (kMacBytes - 1); shift >= 0; shift -= 8)
        bytes << QString::number((mac >> shift) & 0xFF, 16).rightJustified(2, '0').toUpper();
    return bytes.join(':').toStdString();
}

} // namespace zarvex
