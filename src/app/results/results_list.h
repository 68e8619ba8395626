#pragma once
// The runs of `zarvex results` as they stream from the database: a table (its widths taken
// from the first page of rows), CSV or the JSON document "zarvex.results/1", each written
// as the runs come, so that a list of any length needs no more memory than one page.

#include "app/record/run_row.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace zarvex {

class RunListWriter {
public:
    virtual ~RunListWriter() = default;
    virtual void add(const RunRow& row) = 0;
    // After the last run (also when there was none).
    virtual void finish() = 0;
};

// `format`: table, csv or json.
std::unique_ptr<RunListWriter> runListWriter(const std::string& format, std::ostream& out);

} // namespace zarvex
