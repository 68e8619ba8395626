/*
 * Puts input-file problems into words. unreadableInputReason checks the file type before any open,
 * so nothing but a regular file is ever opened. inputLimitText says where an InputBounds limit
 * stopped reading.
 */
#include "platform/bounded_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace zarvex {

namespace fs = std::filesystem;

std::string unreadableInputReason(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // not_found is tested before the error, since fs::status reports a missing file through the
    // error code as well.
    if (status.type() == fs::file_type::not_found)
        return "no such file";
    if (error)
        return error.message();
    if (status.type() == fs::file_type::directory)
        return "is a folder, not a file";
    if (status.type() != fs::file_type::regular)
        return "is not a regular file";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::strerror(errno);
    std::fclose(file);
    return {};
}

std::string inputLimitText(const InputLimit& limit) {
    if (limit.kind == InputLimit::Kind::LineTooLong)
        return "line " + std::to_string(limit.line) + " is longer than " +
               std::to_string(kMaxInputLineBytes) + " bytes: reading stops there";
    return "the file is larger than " + std::to_string(kMaxInputFileBytes) +
           " bytes: reading stops at line " + std::to_string(limit.line);
}

} // namespace zarvex
