#pragma once
// Rows of text for people and for spreadsheets: a table with its columns aligned, and CSV
// lines quoted as RFC 4180 has them.

#include <iosfwd>
#include <string>
#include <vector>

namespace zarvex {

using TextRow = std::vector<std::string>;

// The header, then each row, columns padded to their widest cell and two spaces apart.
std::string alignedTable(const TextRow& header, const std::vector<TextRow>& rows);
// A table printed as its rows come: the widths are those of the header and the first
// `page` rows, printed together once the page is full (or at finish); a later cell that is
// wider only pushes the rest of its own line to the right.
class StreamedTable {
public:
    StreamedTable(std::ostream& out, TextRow header, std::size_t page = 200);
    void add(TextRow row);
    void finish();

private:
    void settleWidths();
    void print(const TextRow& row);

    std::ostream& out_;
    TextRow header_;
    std::size_t page_;
    std::vector<TextRow> first_;
    std::vector<std::size_t> widths_;
    bool settled_ = false;
};

// One CSV line ending with CR LF; a cell with a comma, quote or line end is quoted.
std::string csvLine(const TextRow& cells);

} // namespace zarvex
