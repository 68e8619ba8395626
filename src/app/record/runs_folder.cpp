#include "app/record/runs_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace zarvex {

namespace {

// A file name is at most 255 bytes; the time, the dash and a counter need 20 of them.
constexpr int kScriptNameBytes = 200;

QString scriptName(const std::string& scriptPath) {
    QString name = QFileInfo(QString::fromStdString(scriptPath)).fileName();
    if (name.isEmpty() || name == "." || name == "..")
        name = "script";
    while (name.toUtf8().size() > kScriptNameBytes)
        name.chop(1);
    return name;
}

} // namespace

std::string runsFolder() {
    return (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/zarvex/runs")
        .toStdString();
}

std::string makeRunFolder(const std::string& root, const QDateTime& started, const std::string& scriptPath,
                          std::string& error) {
    const QString base = QString::fromStdString(root);
    if (!QDir().mkpath(base)) {
        error = root + ": cannot make the runs folder";
        return {};
    }
    const QString stem = started.toUTC().toString("yyyyMMdd'T'HHmmss'Z'") + "-" + scriptName(scriptPath);
    // mkdir fails on a name that exists, so two runs (or two windows) never share a folder.
    for (int n = 1; n < 1000; ++n) {
        const QString path = base + "/" + stem + (n == 1 ? QString() : "-" + QString::number(n));
        const QByteArray local = path.toLocal8Bit();
        if (::mkdir(local.constData(), 0777) == 0)
            return path.toStdString();
        if (errno != EEXIST) {
            error = path.toStdString() + ": " + std::strerror(errno);
            return {};
        }
    }
    error = root + ": too many runs named " + stem.toStdString();
    return {};
}

} // namespace zarvex
