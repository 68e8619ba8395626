#pragma once
// Paths as the commands write them into records, transcripts and events.

#include <string>

namespace zarvex {

// `path` made absolute against the current folder, without . and .. parts; the path as
// given when that fails.
std::string absolutePath(const std::string& path);

} // namespace zarvex
