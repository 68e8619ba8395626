#include "app/common/atomic_file.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zarvex {

namespace {

// Makes the folder's entries (a rename into it) durable. A file system that cannot sync a
// folder says EINVAL; there is nothing more to do there.
QString syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    return synced ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

// A device or a pipe (/dev/null, /dev/stdout) is written as it is: a rename would put a
// plain file in its place.
bool writeDirectly(const QString& path, const QByteArray& bytes, QString& error) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush())
        return true;
    error = path + ": " + file.errorString();
    return false;
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString& error) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir())
        return writeDirectly(path, bytes, error);
    // QSaveFile writes a temporary file beside `path`, syncs it and renames it at commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = path + ": " + file.errorString();
        return false;
    }
    // A link is written through to its target, whose folder holds the rename.
    const QString written = QFileInfo(path).canonicalFilePath();
    if (const QString why = syncFolder(QFileInfo(written).absolutePath()); !why.isEmpty()) {
        error = path + ": written, but its folder could not be synced: " + why;
        return false;
    }
    return true;
}

QString unwritableReason(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return "is a folder, not a file";
    if (info.exists() && !info.isFile())
        return info.isWritable() ? QString() : QString("not writable");
    QTemporaryFile probe(info.absolutePath() + "/.zarvex-XXXXXX");
    if (!probe.open())
        return probe.errorString();
    return {};
}

} // namespace zarvex
