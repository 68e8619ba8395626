#include "app/results/results_target.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>

#include <set>

namespace zarvex {

namespace {

// The URL parameters passed on to libpq. A password is refused before these are looked at.
const std::set<QString>& passedParameters() {
    static const std::set<QString> kNames = {"sslmode", "sslrootcert",     "sslcert",
                                             "sslkey",  "connect_timeout", "application_name"};
    return kNames;
}

constexpr const char* kPasswordAdvice =
    "a password does not belong on the command line: put it in ~/.pgpass "
    "(HOST:PORT:DB:USER:PASSWORD, mode 0600), in PGPASSWORD, or in a service of "
    "~/.pg_service.conf named by PGSERVICE";

bool isPostgresUrl(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

std::optional<ResultsTarget> readPostgres(const std::string& text, std::string& error) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QUrlQuery query(url);
    // The password is refused before the URL is judged valid, so even a malformed URL that carries
    // one gets the advice on where a password goes.
    if (!url.password().isEmpty() || query.hasQueryItem("password")) {
        error = "--results: " + std::string(kPasswordAdvice);
        return std::nullopt;
    }
    if (!url.isValid()) {
        error = "--results: not a postgresql://USER@HOST:PORT/DB URL: " + url.errorString().toStdString();
        return std::nullopt;
    }
    ResultsTarget target;
    target.kind = ResultsTarget::Kind::Postgres;
    target.text = text;
    target.host = url.host(QUrl::FullyDecoded).toStdString();
    // 0 when the URL names no port.
    target.port = url.port(0);
    target.user = url.userName(QUrl::FullyDecoded).toStdString();
    // The path's leading slash is dropped: "/station" becomes "station".
    target.database = url.path(QUrl::FullyDecoded).mid(1).toStdString();
    QStringList options;
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        // A host item replaces the URL's host, so a socket folder such as /run/postgresql can be
        // given; a %2F-encoded host is fully decoded as well.
        if (name == "host") {
            target.host = value.toStdString();
        } else if (passedParameters().count(name)) {
            options << name + "=" + value;
        } else {
            error = "--results: the URL parameter '" + name.toStdString() +
                    "' is not understood (sslmode, sslrootcert, sslcert, sslkey, connect_timeout, "
                    "application_name, host)";
            return std::nullopt;
        }
    }
    // A path such as /a/b would leave "a/b", which names no single database.
    if (target.database.empty() || target.database.find('/') != std::string::npos) {
        error = "--results: name the database: postgresql://USER@HOST:PORT/DB";
        return std::nullopt;
    }
    // For example, ?sslmode=require&connect_timeout=5 gives "sslmode=require;connect_timeout=5";
    // no parameters give an empty string.
    target.connectOptions = options.join(';').toStdString();
    return target;
}

} // namespace

std::optional<ResultsTarget> readResultsTarget(const std::string& text, std::string& error) {
    if (isPostgresUrl(text))
        return readPostgres(text, error);
    // Any other scheme is refused here rather than taken for a file name.
    if (text.find("://") != std::string::npos) {
        error = "--results takes an SQLite file or postgresql://USER@HOST:PORT/DB, not '" + text + "'";
        return std::nullopt;
    }
    if (text.empty()) {
        error = "--results needs a file name or a postgresql:// URL";
        return std::nullopt;
    }
    ResultsTarget target;
    target.text = text;
    // A relative name is taken from the current folder and cleaned, so "../db/results.sqlite" from
    // /srv/st becomes /srv/db/results.sqlite.
    target.path =
        QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromStdString(text))).toStdString();
    return target;
}

} // namespace zarvex
