/*
 * Makes a path absolute against the current folder and lexically normal, or returns it as given
 * when that fails.
 */
#include "app/common/paths.h"

#include <filesystem>
#include <system_error>

namespace zarvex {

std::string absolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

} // namespace zarvex
