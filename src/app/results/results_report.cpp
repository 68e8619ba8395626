/*
 * Turns the summary and failure rows of a results query into one of three outputs: an aligned text
 * table, CSV lines or an indented JSON document. Each public function builds the text rows and the
 * JSON array in one pass over the rows. It then hands both to print(), which writes only the one
 * that the format names.
 */
#include "app/results/results_report.h"

#include "app/common/text_table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <ostream>

namespace zarvex {

namespace {

// The share of units whose first run went well, to four places; empty without units.
std::string yieldText(const SummaryRow& row) {
    // Without units the yield cell stays empty, and the JSON writer gives null for the same case,
    // so neither divides by zero.
    if (row.units == 0)
        return {};
    char text[32];
    // For example, 3 first passes among 4 units gives "0.7500".
    std::snprintf(text, sizeof text, "%.4f", double(row.firstPass) / double(row.units));
    return text;
}

void print(const TextRow& header, const std::vector<TextRow>& rows, const QJsonObject& json,
           const std::string& format, std::ostream& out) {
    // Any format other than json or csv falls through to the table.
    if (format == "json") {
        out << QJsonDocument(json).toJson(QJsonDocument::Indented).toStdString();
    } else if (format == "csv") {
        out << csvLine(header);
        for (const TextRow& row : rows)
            out << csvLine(row);
    } else {
        out << alignedTable(header, rows);
    }
    out << std::flush;
}

} // namespace

void printSummary(const std::vector<SummaryRow>& rows, const std::string& by, const std::string& format,
                  std::ostream& out) {
    std::vector<TextRow> table;
    QJsonArray list;
    for (const SummaryRow& r : rows) {
        // Units with no run that went well: 10 units with 7 ok gives 3 failed.
        const std::int64_t failed = r.units - r.ok;
        table.push_back({r.key, std::to_string(r.units), std::to_string(r.ok), std::to_string(failed),
                         std::to_string(r.firstPass), yieldText(r)});
        // The JSON key of each group is the `by` text itself, as the table's first column heading
        // is.
        list.append(
            QJsonObject{{QString::fromStdString(by), QString::fromStdString(r.key)},
                        {"units", double(r.units)},
                        {"ok", double(r.ok)},
                        {"failed", double(failed)},
                        {"first_pass", double(r.firstPass)},
                        {"first_pass_yield", r.units ? QJsonValue(double(r.firstPass) / double(r.units))
                                                     : QJsonValue(QJsonValue::Null)}});
    }
    print({by, "units", "ok", "failed", "first_pass", "first_pass_yield"}, table,
          QJsonObject{
              {"schema", "zarvex.results-summary/1"}, {"by", QString::fromStdString(by)}, {"groups", list}},
          format, out);
}

void printFailures(const std::vector<FailureRow>& rows, const std::string& format, std::ostream& out) {
    std::vector<TextRow> table;
    QJsonArray list;
    for (const FailureRow& r : rows) {
        table.push_back({r.errorCode, std::to_string(r.runs), std::to_string(r.units)});
        list.append(QJsonObject{{"error_code", QString::fromStdString(r.errorCode)},
                                {"runs", double(r.runs)},
                                {"units", double(r.units)}});
    }
    print({"error_code", "runs", "units"}, table,
          QJsonObject{{"schema", "zarvex.results-failures/1"}, {"failures", list}}, format, out);
}

} // namespace zarvex
