#pragma once
// Where results go: an SQLite file, or a PostgreSQL server named by a URL
// (postgresql://USER@HOST:PORT/DB). A URL never carries a password: libpq finds it in
// PGPASSWORD, ~/.pgpass or a PGSERVICE entry. HOST may be a socket folder, written
// percent-encoded (%2Frun%2Fpostgresql) or as ?host=/run/postgresql.

#include <optional>
#include <string>

namespace zarvex {

struct ResultsTarget {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    std::string text; // as given, for messages
    std::string path; // Sqlite: the absolute file path
    std::string host; // Postgres: a host name or a socket folder; empty: libpq's default
    int port = 0;     // 0: libpq's default
    std::string user;
    std::string database;
    std::string connectOptions; // libpq's key=value pairs from the URL's query, ';'-separated

    bool isPostgres() const { return kind == Kind::Postgres; }
};

// An SQLite path or a postgresql:// URL; nullopt with `error` for a URL that cannot be
// used (a password in it, an unknown parameter, no database).
std::optional<ResultsTarget> readResultsTarget(const std::string& text, std::string& error);

} // namespace zarvex
