#pragma once
// The values of an import file: one a line, blank lines and # comments skipped, spaces and
// tabs around a value dropped, a CR LF line end taken as a line end. A line longer than a
// value may be, a control character or text that is not UTF-8 refuses the whole file;
// messages name the line, never its text (the file may hold keys).

#include "app/unit_data/pool_catalog.h"

#include <optional>
#include <string>
#include <vector>

namespace zarvex {

// The longest value: it goes to a unit inside one command line.
inline constexpr int kMaxValueBytes = 4096;

// The file's values with their line numbers; nullopt with `error` (FILE line N: why).
std::optional<std::vector<NewValue>> readImportFile(const std::string& path, std::string& error);

} // namespace zarvex
