#include "app/common/text_table.h"

#include <algorithm>

namespace zarvex {

std::string alignedTable(const TextRow& header, const std::vector<TextRow>& rows) {
    std::vector<std::size_t> widths(header.size(), 0);
    auto measure = [&widths](const TextRow& row) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    };
    measure(header);
    std::for_each(rows.begin(), rows.end(), measure);
    auto line = [&widths](const TextRow& row) {
        std::string out;
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            out += row[i];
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

std::string csvLine(const TextRow& cells) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string& cell = cells[i];
        if (i > 0)
            out += ',';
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
