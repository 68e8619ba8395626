/*
 * Writes unpacked files below a folder descriptor that is opened once, at construction. begin
 * walks the slash-separated parts of the name with mkdirat and openat, creates the file with
 * O_EXCL, and keeps it open in file_ for write and end. Calls go begin, then any number of writes,
 * then end; a later begin or the destructor closes a file that was left open. Every error message
 * comes from failure, which names the current member and gives the errno of the step that failed.
 */
#include "release/unpack_folder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvex {

namespace {

// Opens (making it when needed) the folder `name` inside `parent`; -1 on failure.
int enterFolder(int parent, const std::string& name) {
    // An existing folder is entered as it is; O_NOFOLLOW on the following open refuses a link
    // standing in its place.
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Closes `fd` without losing the errno of what failed before.
void closeKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

} // namespace

UnpackFolder::UnpackFolder(const QString& root)
    : root_(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}

UnpackFolder::~UnpackFolder() {
    closeFile();
    if (root_ >= 0)
        ::close(root_);
}

std::string UnpackFolder::begin(const std::string& name) {
    closeFile();
    name_ = name;
    if (root_ < 0)
        return "the private folder cannot be opened";
    // The loop works on a duplicate, so it can close each level without losing root_. For
    // "img/a/b.bin" it enters img, then img/a, and b.bin is created there.
    int folder = ::dup(root_);
    std::size_t start = 0;
    for (auto slash = name.find('/'); folder >= 0 && slash != std::string::npos;
         slash = name.find('/', start)) {
        const int inner = enterFolder(folder, name.substr(start, slash - start));
        closeKeepingErrno(folder);
        folder = inner;
        start = slash + 1;
    }
    // folder is -1 when dup or any level failed; errno still holds that failure, because
    // closeKeepingErrno restored it.
    if (folder < 0)
        return failure("cannot make its folder");
    file_ = ::openat(folder, name.substr(start).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600);
    closeKeepingErrno(folder);
    return file_ < 0 ? failure("cannot be created") : std::string();
}

std::string UnpackFolder::write(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(file_, bytes, size);
        // An interrupted write is retried. A write of zero bytes counts as a failure, since the
        // loop would make no progress.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failure("cannot be written");
        bytes += written;
        size -= std::size_t(written);
    }
    return {};
}

std::string UnpackFolder::end(qint64 mtime) {
    const timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
    // Access and modification times are both set to mtime. The file is closed even when that
    // fails, and a time error is reported before a close error.
    const bool timed = ::futimens(file_, times) == 0;
    const bool closed = ::close(file_) == 0;
    file_ = -1;
    if (!timed)
        return failure("cannot take its modification time");
    return closed ? std::string() : failure("cannot be written");
}

std::string UnpackFolder::failure(const std::string& what) {
    return name_ + ": " + what + " in the private folder (" + std::strerror(errno) + ")";
}

void UnpackFolder::closeFile() {
    if (file_ >= 0)
        ::close(file_);
    file_ = -1;
}

} // namespace zarvex
