#pragma once
// The image file that the load commands describe and the upload sends, and the
// settings every upload follows.

#include "platform/fixed_text.h"

#include <cstdint>

namespace zarvex {

struct ImageRecord {
    FixedText<300> fileName;
    FixedText<50> loadAddress;
    FixedText<90> versionText;
    std::uint32_t checksum = 0; // 16-bit byte sum, upper half always zero
    std::int32_t size = 0;
};

struct UploadSettings {
    std::int32_t postUploadPauseMs = 4000;
    // A character: NUL disables the terminal while an image goes out.
    char terminalDuringUpload = 1;
};

} // namespace zarvex
