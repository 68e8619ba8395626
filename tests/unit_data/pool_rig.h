#pragma once
// A fresh results database for a pool test, SQLite or PostgreSQL: an SQLite file in a
// private folder, or a new database in one throwaway cluster shared by the program's tests.

#include "app/record/results_target.h"
#include "app/unit_data/pool_catalog.h"

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace zarvex::test {

enum class Backend { Sqlite, Postgres };

std::string backendName(Backend backend);

class PoolRig {
public:
    explicit PoolRig(Backend backend);

    // Empty when the database cannot be had; then skipReason() says why.
    bool ready() const { return ready_; }
    const std::string& skipReason() const { return skipReason_; }
    const std::string& url() const { return url_; }
    ResultsTarget target() const;

    // Makes a pool of the values, secret or not; the problem, or empty.
    std::string makePool(const std::string& name, const std::vector<std::string>& values, bool secret = false,
                         std::int64_t warnBelow = 0);
    // Runs SQL on the database; false with a message in `error`.
    bool execute(const std::string& sql, std::string& error);
    // The first column of the first row of a query, as text.
    std::string scalar(const std::string& sql);

    // Stops and starts the shared PostgreSQL server; false when it cannot.
    static bool restartPostgres();

private:
    QTemporaryDir dir_;
    bool ready_ = false;
    std::string skipReason_;
    std::string url_;
};

// numbered("S", 3): S1, S2, S3.
std::vector<std::string> numbered(const std::string& prefix, int count);

} // namespace zarvex::test
