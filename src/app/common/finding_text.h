#pragma once
// A finding of the checker as `zarvex check` prints it, one line: FILE:LINE:COLUMN:
// SEVERITY: MESSAGE [RULE]. The check before a run prints its findings the same way.

#include "script/script_check.h"

#include <string>

namespace zarvex {

// FILE, FILE:LINE or FILE:LINE:COLUMN, as far as the finding has them.
std::string findingPlace(const Finding& finding);
// The whole line, without its line end; the file's own bytes are escaped.
std::string findingLine(const Finding& finding);

} // namespace zarvex
