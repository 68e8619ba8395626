/*
 * Parses and checks the serve command line. It scans options into ServeOptions, parses and prints
 * HOST:PORT, decides by the loopback test whether a token is required, and reads the token file
 * after checking its permissions. parseServeOptions() stops at the first error and keeps the
 * options parsed up to that point.
 */
#include "app/serve/serve_options.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>

namespace zarvex {

std::string ListenAddress::text() const {
    // Any colon in the host marks it as IPv6, so ::1 with port 8717 prints as [::1]:8717.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<ListenAddress> parseListenAddress(const std::string& text) {
    // The last colon splits off the port, so the colons inside [::1]:8717 stay with the host. An
    // empty host or an empty port is refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return std::nullopt;
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    // Allowing at most five digits keeps stoi from overflowing. 99999 passes this test and is then
    // refused by the range check below.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int number = std::stoi(port);
    if (number > 65535)
        return std::nullopt;
    if (host.front() == '[') {
        if (host.back() != ']')
            return std::nullopt;
        // The brackets are stripped and what remains must parse as an IPv6 address, so
        // [localhost]:80 is refused.
        host = host.substr(1, host.size() - 2);
        if (QHostAddress(QString::fromStdString(host)).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
    } else if (host.find(':') != std::string::npos) {
        return std::nullopt; // an IPv6 address goes in brackets
    } else if (host.find_first_of(" /\\@?#") != std::string::npos) {
        return std::nullopt;
    }
    return ListenAddress{host, number};
}

bool isLoopbackHost(const std::string& host) {
    const QHostAddress address(QString::fromStdString(host));
    if (!address.isNull())
        return address.isLoopback();
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(host));
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return false;
    for (const QHostAddress& each : info.addresses())
        if (!each.isLoopback())
            return false;
    return true;
}

std::string readTokenFile(const std::string& path, std::string& error) {
    const QString name = QString::fromStdString(path);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "--token-file " + path + ": cannot read it (" + file.errorString().toStdString() + ")";
        return {};
    }
    // This check runs only after the open succeeded, so a file that cannot be read is reported as
    // unreadable rather than as too open.
    const QFileDevice::Permissions mode = QFileInfo(name).permissions();
    if (mode & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        error =
            "--token-file " + path + ": group or others may read it; make it the owner's alone (chmod 600)";
        return {};
    }
    // Only the first line is read, up to 4096 bytes, and whitespace around it, including the line
    // feed, is trimmed.
    const QString token = QString::fromUtf8(file.readLine(4096)).trimmed();
    if (token.isEmpty()) {
        error = "--token-file " + path + ": its first line holds no token";
        return {};
    }
    return token.toStdString();
}

ParsedServeOptions parseServeOptions(const std::vector<std::string>& args) {
    ParsedServeOptions parsed;
    ServeOptions& o = parsed.options;
    o.listen = *parseListenAddress(kDefaultListen);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help does not end the scan, so a bad option given after it is still reported.
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            continue;
        }
        if (arg == "--token") {
            parsed.error =
                "a token is never taken on the command line (others see it there): use --token-file F";
            return parsed;
        }
        const bool known =
            arg == "--results" || arg == "--listen" || arg == "--token-file" || arg == "--runs-root";
        if (!known) {
            parsed.error = "unknown option '" + arg + "'";
            return parsed;
        }
        if (i + 1 >= args.size()) {
            parsed.error = arg + " needs a value";
            return parsed;
        }
        // The next argument is always taken as the value, even one that starts with dashes. A
        // repeated --results or --listen keeps the last one, while each --runs-root is added.
        const std::string& value = args[++i];
        if (arg == "--results") {
            o.results = value;
        } else if (arg == "--token-file") {
            o.tokenFile = value;
        } else if (arg == "--runs-root") {
            o.runsRoots.push_back(value);
        } else if (const auto listen = parseListenAddress(value)) {
            o.listen = *listen;
        } else {
            parsed.error =
                "--listen takes HOST:PORT (127.0.0.1:8717, [::1]:8717, a name:PORT; port 0 takes a "
                "free one), not '" +
                value + "'";
            return parsed;
        }
    }
    return parsed;
}

} // namespace zarvex
