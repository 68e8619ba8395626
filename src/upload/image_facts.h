#pragma once
// Facts of the image file named in the image record: its size and 16-bit byte sum, and
// the date stamp text of its last modification.

#include "platform/operator.h"
#include "upload/image_record.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace zarvex {

// The largest image: its size travels as a signed 32-bit number.
inline constexpr std::uint64_t kMaxImageSize = 2147483647;

// Sets image.size and image.checksum of the file image.fileName names; false (with a
// message) when the file cannot be opened or read.
bool measureImage(ImageRecord& image, Operator& op);
// Replaces image.versionText by the file's date stamp; false with a message.
bool stampImageDate(ImageRecord& image, Operator& op);
// The date stamp text of a local time, seconds brought down to even: 3/7/2006_9:05:08.
std::string dateStampText(const std::tm& local);

} // namespace zarvex
