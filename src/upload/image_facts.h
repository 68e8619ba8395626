#pragma once
// Facts of the image file named in the image record: its size and 16-bit byte sum, and
// the date stamp text of its last modification.

#include "events/error_code.h"
#include "upload/image_record.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace zarvex {

// The largest image: its size travels as a signed 32-bit number.
inline constexpr std::uint64_t kMaxImageSize = 2147483647;

// Sets image.size and image.checksum of the file image.fileName names; the failure (for
// the caller to report) when the file cannot be opened or read or is too large.
std::optional<Failure> measureImage(ImageRecord& image);
// Replaces image.versionText by the file's date stamp; the failure when it has none.
std::optional<Failure> stampImageDate(ImageRecord& image);
// The date stamp text of a local time, seconds brought down to even: 3/7/2006_9:05:08.
std::string dateStampText(const std::tm& local);

} // namespace zarvex
