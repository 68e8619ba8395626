/*
 * Opens a pseudo-terminal master in nonblocking mode and keeps the slave's path for the port under
 * test to open. Writes push whole strings into the master, readAvailable drains whatever is
 * buffered, and the bounded read pumps the clock's event loop between drains so the port can
 * deliver. A failing system call records a gtest failure instead of throwing, and leaves the slave
 * path empty.
 */
#include "pseudo_terminal.h"

#include "support/pump.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace zarvex::test {

PseudoTerminal::PseudoTerminal() {
    // O_NOCTTY keeps the master from becoming the test process's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ADD_FAILURE() << "cannot make a pseudo-terminal, errno " << errno;
        return;
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        ADD_FAILURE() << "ptsname_r failed, errno " << errno;
        return;
    }
    slave_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
    closeMaster();
}

void PseudoTerminal::closeMaster() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

void PseudoTerminal::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0) {
            ADD_FAILURE() << "write to the pty master failed, errno " << errno;
            return;
        }
        // A short write leaves the rest of the view for the next pass: with 10 bytes and 6
        // accepted, 4 remain.
        bytes.remove_prefix(std::size_t(n));
    }
}

std::string PseudoTerminal::readAvailable() {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            return out; // EAGAIN: nothing more now; EIO: the slave is not open
        out.append(buf, std::size_t(n));
    }
}

std::string PseudoTerminal::read(QtClock& clock, std::size_t count, int boundMs) {
    std::string out;
    pumpUntil(
        clock,
        [&] {
            // Each pass drains everything buffered, so the result can exceed `count`; on the
            // deadline it holds what arrived, possibly fewer.
            out += readAvailable();
            return out.size() >= count;
        },
        boundMs);
    return out;
}

} // namespace zarvex::test
