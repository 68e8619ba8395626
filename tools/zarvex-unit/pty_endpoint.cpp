/*
 * Creates a raw, nonblocking pseudo-terminal master, tells from POLLHUP on the master whether the
 * slave is open, and drops stale bytes in both directions. Symlink replaces the --link name in one
 * rename. Its remove() unlinks the name only while it still points at the target that point() set,
 * and an empty path_ means there is nothing to remove.
 */
#include "pty_endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zarvex::unit {

bool Pty::create(std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ptsname(master_);
    if (name == nullptr) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    slavePath_ = name;
    // Raw both ways: no echo by the line discipline, no CR/LF translation, every byte through.
    termios t{};
    if (tcgetattr(master_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
    }
    flushSlaveInput();
    return true;
}

void Pty::close() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

bool Pty::peerPresent() const {
    pollfd p{master_, 0, 0};
    // A poll result of 0 means no POLLHUP, so the slave is open; a failed poll leaves revents at 0
    // and also counts as present.
    return poll(&p, 1, 0) == 0 || (p.revents & POLLHUP) == 0;
}

void Pty::flushSlaveInput() {
    // Opening the slave briefly is what lets tcflush drop the input queued for the loader; if the
    // open fails, that part is skipped.
    const int s = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s >= 0) {
        tcflush(s, TCIFLUSH);
        ::close(s);
    }
    char buf[4096];
    // Drains the master side too, with at most 1024 reads of 4096 bytes, stopping at the first
    // read that returns nothing or fails.
    for (int i = 0; i < 1024 && ::read(master_, buf, sizeof buf) > 0; ++i) {
    }
}

bool Symlink::point(const std::string& path, const std::string& target, std::string& error) {
    struct stat st {};
    // A missing path or an existing symlink may be replaced; any other file is refused.
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = "--link: " + path + " exists and is not a symlink; not replacing it";
        return false;
    }
    // Made beside it and renamed over it, so the name never points nowhere.
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    ::unlink(tmp.c_str());
    // On either failure the temporary name is unlinked, so no stray link is left behind.
    if (::symlink(target.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "--link: cannot make " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    path_ = path;
    target_ = target;
    return true;
}

// Only our own link: someone may have pointed the name elsewhere since.
void Symlink::remove() {
    if (path_.empty()) {
        return;
    }
    char buf[4096];
    const ssize_t n = readlink(path_.c_str(), buf, sizeof buf - 1);
    // Unlinks the name only when its contents equal target_ exactly; path_ is cleared either way,
    // so a second remove() does nothing.
    if (n >= 0 && std::string_view(buf, static_cast<std::size_t>(n)) == target_) {
        ::unlink(path_.c_str());
    }
    path_.clear();
}

} // namespace zarvex::unit
