#pragma once
// Rows of text for people and for spreadsheets: a table with its columns aligned, and CSV
// lines quoted as RFC 4180 has them.

#include <string>
#include <vector>

namespace zarvex {

using TextRow = std::vector<std::string>;

// The header, then each row, columns padded to their widest cell and two spaces apart.
std::string alignedTable(const TextRow& header, const std::vector<TextRow>& rows);
// One CSV line ending with CR LF; a cell with a comma, quote or line end is quoted.
std::string csvLine(const TextRow& cells);

} // namespace zarvex
