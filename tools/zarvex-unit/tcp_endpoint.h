#pragma once
// The TCP side of the tool: a listening socket on one address (127.0.0.1 unless asked
// otherwise) that hands out one caller at a time.

#include <string>

namespace zarvex::unit {

// True when `host` is an IPv4 or IPv6 address literal (no name, no brackets).
bool isListenAddress(const std::string& host);

class TcpListener {
public:
    TcpListener() = default;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener() { close(); }

    // Listens on `host` (an address literal). Port 0 picks a free one. `smallReceiveBuffer`:
    // callers get a 16 KiB receive buffer, so that a unit that reads slowly or not at all holds
    // the sender back sooner, as a serial line would.
    bool listen(const std::string& host, int port, bool smallReceiveBuffer, std::string& error);
    // A caller's socket (non-blocking), or -1 when none is waiting.
    int accept();
    void close();

    int fd() const { return fd_; }
    int port() const { return port_; }

private:
    bool bindAndListen(const std::string& host, int port, bool smallReceiveBuffer);

    int fd_ = -1;
    int port_ = 0;
};

} // namespace zarvex::unit
