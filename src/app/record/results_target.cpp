#include "app/record/results_target.h"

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

QString decoded(const QString& text) {
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// The parts of scheme://USER[:PASSWORD]@HOST[:PORT]/DB[?QUERY], read by hand because a
// socket folder as HOST (%2Frun%2Fpostgresql) is no host name to QUrl.
struct UrlParts {
    QString user;
    bool hasPassword = false;
    QString host;
    QString port;
    QString database;
    QString query;
};

UrlParts splitUrl(const QString& text) {
    UrlParts parts;
    QString rest = text.section("://", 1);
    const qsizetype queryAt = rest.indexOf('?');
    if (queryAt >= 0) {
        parts.query = rest.mid(queryAt + 1);
        rest.truncate(queryAt);
    }
    const qsizetype pathAt = rest.indexOf('/');
    const QString authority = pathAt >= 0 ? rest.left(pathAt) : rest;
    parts.database = pathAt >= 0 ? decoded(rest.mid(pathAt + 1)) : QString();
    const qsizetype at = authority.lastIndexOf('@');
    const QString userInfo = at >= 0 ? authority.left(at) : QString();
    parts.hasPassword = userInfo.contains(':');
    parts.user = decoded(userInfo.section(':', 0, 0));
    const QString hostPort = authority.mid(at + 1);
    const qsizetype colon = hostPort.lastIndexOf(':');
    const bool bracketed = hostPort.startsWith('[') && colon < hostPort.lastIndexOf(']');
    parts.host = decoded(colon >= 0 && !bracketed ? hostPort.left(colon) : hostPort);
    parts.port = colon >= 0 && !bracketed ? hostPort.mid(colon + 1) : QString();
    if (parts.host.startsWith('[') && parts.host.endsWith(']'))
        parts.host = parts.host.mid(1, parts.host.size() - 2);
    return parts;
}

std::optional<ResultsTarget> readPostgres(const std::string& text, std::string& error) {
    const UrlParts parts = splitUrl(QString::fromStdString(text));
    const QUrlQuery query(parts.query);
    if (parts.hasPassword || query.hasQueryItem("password")) {
        error = "--results: " + std::string(kPasswordAdvice);
        return std::nullopt;
    }
    ResultsTarget target;
    target.kind = ResultsTarget::Kind::Postgres;
    target.text = text;
    target.host = parts.host.toStdString();
    target.user = parts.user.toStdString();
    target.database = parts.database.toStdString();
    bool portOk = true;
    target.port = parts.port.isEmpty() ? 0 : parts.port.toInt(&portOk);
    if (!portOk || target.port < 0 || target.port > 65535) {
        error = "--results: the port of a postgresql:// URL is a number from 1 to 65535";
        return std::nullopt;
    }
    QStringList options;
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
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
    if (target.database.empty() || target.database.find('/') != std::string::npos) {
        error = "--results: name the database: postgresql://USER@HOST:PORT/DB";
        return std::nullopt;
    }
    target.connectOptions = options.join(';').toStdString();
    return target;
}

} // namespace

std::optional<ResultsTarget> readResultsTarget(const std::string& text, std::string& error) {
    if (isPostgresUrl(text))
        return readPostgres(text, error);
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
    target.path =
        QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromStdString(text))).toStdString();
    return target;
}

} // namespace zarvex
