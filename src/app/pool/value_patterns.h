#pragma once
// The values of a generated pool: decimal numbers FIRST..LAST written through a printf-like
// pattern (%d, %0Nd, %X, %x, %0NX, %0Nx; a width is exact, and %% is a percent sign), and
// runs of consecutive MAC addresses (00:1B:C5:00:00:00), which carry across bytes.

#include <cstdint>
#include <optional>
#include <string>

namespace zarvex {

// The most values a generated pool holds: each is a row of the database.
inline constexpr std::uint64_t kMaxGeneratedValues = 10'000'000;

struct NumberRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// "FIRST..LAST"; nullopt with `error`.
std::optional<NumberRange> readNumberRange(const std::string& text, std::string& error);

class ValuePattern {
public:
    // Checks the pattern and that it holds every number of `range` in its exact width;
    // nullopt with `error`.
    static std::optional<ValuePattern> read(const std::string& text, const NumberRange& range,
                                            std::string& error);

    std::string format(std::uint64_t number) const;

private:
    std::string before_;
    std::string after_;
    int width_ = 0; // 0: as many digits as the number has
    int base_ = 10;
    bool upper_ = false;
};

inline constexpr std::uint64_t kLastMac = 0xFFFF'FFFF'FFFFull;

// "00:1B:C5:00:00:00" (hex, either case) as a 48-bit number; nullopt with `error`.
std::optional<std::uint64_t> readMac(const std::string& text, std::string& error);
// A 48-bit number as 00:1B:C5:00:00:00.
std::string macText(std::uint64_t mac);

} // namespace zarvex
