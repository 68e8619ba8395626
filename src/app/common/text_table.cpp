/*
 * Formats rows of text cells as an aligned table, either all at once or streamed, and as CSV
 * lines. alignedTable measures every row first and then pads each one. StreamedTable holds rows
 * until page_ of them have come, measures those together with the header, and prints them all.
 * From then on it prints each row at once with the settled widths. csvLine quotes only the cells
 * that need it.
 */
#include "app/common/text_table.h"

#include <algorithm>
#include <ostream>

namespace zarvex {

std::string alignedTable(const TextRow& header, const std::vector<TextRow>& rows) {
    std::vector<std::size_t> widths(header.size(), 0);
    auto measure = [&widths](const TextRow& row) {
        // Cells beyond the header's column count are neither measured nor printed.
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    };
    measure(header);
    std::for_each(rows.begin(), rows.end(), measure);
    auto line = [&widths](const TextRow& row) {
        std::string out;
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            out += row[i];
            // The last cell gets no padding, so lines carry no trailing spaces. With width 4, cell
            // "ab" is followed by 4-2+2 = 4 spaces.
            if (i + 1 < row.size())
                out += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        return out + "\n";
    };
    std::string table = line(header);
    for (const TextRow& row : rows)
        table += line(row);
    return table;
}

StreamedTable::StreamedTable(std::ostream& out, TextRow header, std::size_t page)
    : out_(out), header_(std::move(header)), page_(page) {}

void StreamedTable::add(TextRow row) {
    if (settled_) {
        print(row);
        return;
    }
    first_.push_back(std::move(row));
    if (first_.size() >= page_)
        settleWidths();
}

void StreamedTable::finish() {
    // A table with fewer rows than a page, or none at all, still prints its header and any held
    // rows here.
    if (!settled_)
        settleWidths();
    out_.flush();
}

void StreamedTable::settleWidths() {
    widths_.assign(header_.size(), 0);
    const auto measure = [this](const TextRow& row) {
        for (std::size_t i = 0; i < row.size() && i < widths_.size(); ++i)
            widths_[i] = std::max(widths_[i], row[i].size());
    };
    measure(header_);
    std::for_each(first_.begin(), first_.end(), measure);
    settled_ = true;
    print(header_);
    for (const TextRow& row : first_)
        print(row);
    first_.clear();
    first_.shrink_to_fit();
}

void StreamedTable::print(const TextRow& row) {
    std::string line;
    for (std::size_t i = 0; i < row.size() && i < widths_.size(); ++i) {
        line += row[i];
        if (i + 1 < row.size())
            line += std::string(std::max(widths_[i], row[i].size()) - row[i].size() + 2, ' ');
    }
    out_ << line << '\n';
}

std::string csvLine(const TextRow& cells) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string& cell = cells[i];
        if (i > 0)
            out += ',';
        // Cells without a comma, quote, CR or LF go out as they are. Others are wrapped in quotes
        // with each quote doubled, so a"b becomes "a""b".
        if (cell.find_first_of(",\"\r\n") == std::string::npos) {
            out += cell;
            continue;
        }
        out += '"';
        for (char c : cell)
            out += c == '"' ? std::string("\"\"") : std::string(1, c);
        out += '"';
    }
    return out + "\r\n";
}

} // namespace zarvex
