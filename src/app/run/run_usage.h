#pragma once
// The text of `zarvex run --help`.

namespace zarvex {

extern const char* const kRunUsageText;

} // namespace zarvex
