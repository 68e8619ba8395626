#pragma once
// Facts of the image file named in the image record: its size and 16-bit byte sum, and
// the date stamp text of its last modification.

#include "events/error_code.h"
#include "upload/image_record.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zarvex {

// The largest image: its size travels as a signed 32-bit number.
inline constexpr std::uint64_t kMaxImageSize = 2147483647;

// Sets image.size and image.checksum of the file image.fileName names; the failure (for
// the caller to report) when the file cannot be opened or read or is too large.
std::optional<Failure> measureImage(ImageRecord& image);
// _LV's rule, one place for the engine and the check: the version text is stored with its
// letters in capitals; "DATE" (in any case) asks for the file's date stamp instead.
std::string versionTextOf(std::string_view argument);
bool asksForDateStamp(std::string_view versionText);
// The longest date stamp text: 12/31/2026_23:59:58.
inline constexpr std::size_t kLongestDateStamp = 19;

// Replaces image.versionText by the file's date stamp; the failure when it has none.
std::optional<Failure> stampImageDate(ImageRecord& image);
// The date stamp text of a local time, seconds brought down to even: 3/7/2006_9:05:08.
std::string dateStampText(const std::tm& local);

} // namespace zarvex
