/*
 * Opens a listening TCP socket on one numeric address and accepts callers without blocking.
 * numericAddress turns a literal into a socket address and never resolves names; isListenAddress
 * calls it with port 0 only to check the literal. listen delegates to bindAndListen, and on any
 * failure it builds a message from errno and closes the half-made socket.
 */
#include "tcp_endpoint.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace zarvex::unit {

namespace {

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// The socket address of an address literal; never a name lookup.
AddressList numericAddress(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    // An empty host never reaches getaddrinfo, and any lookup failure also yields a null list.
    if (host.empty() || getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        found = nullptr;
    return AddressList(found, freeaddrinfo);
}

int boundPort(int fd) {
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0)
        return -1;
    // getsockname reports the socket's own family, so the port is read from that family's struct.
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
}

} // namespace

bool isListenAddress(const std::string& host) {
    return numericAddress(host, 0) != nullptr;
}

bool TcpListener::listen(const std::string& host, int port, bool smallReceiveBuffer, std::string& error) {
    if (bindAndListen(host, port, smallReceiveBuffer))
        return true;
    // IPv6 literals contain ':' and are bracketed so that the port stays distinct: ::1 with port
    // 5000 gives [::1]:5000.
    const std::string where = host.find(':') == std::string::npos ? host : "[" + host + "]";
    error = "cannot listen on " + where + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close();
    return false;
}

bool TcpListener::bindAndListen(const std::string& host, int port, bool smallReceiveBuffer) {
    const AddressList address = numericAddress(host, port);
    if (!address) {
        // A bad literal sets no errno of its own, so EINVAL is set here for listen's message.
        errno = EINVAL;
        return false;
    }
    const addrinfo& a = *address;
    fd_ = socket(a.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    const int on = 1;
    // Accepted sockets inherit the receive buffer of the listening one.
    const int small = 16 * 1024;
    if (smallReceiveBuffer)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // An IPv6 address means that address only, not IPv4 callers as well.
    if (a.ai_family == AF_INET6 && setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0)
        return false;
    if (setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd_, a.ai_addr, a.ai_addrlen) != 0 || ::listen(fd_, 8) != 0)
        return false;
    // With port 0 the kernel picks the port, so it is read back here.
    port_ = boundPort(fd_);
    return port_ >= 0;
}

int TcpListener::accept() {
    // The listener is non-blocking, so this returns -1 when no caller waits.
    return accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

void TcpListener::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace zarvex::unit
