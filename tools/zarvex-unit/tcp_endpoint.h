#pragma once
// The TCP side of the tool: a listening socket on 127.0.0.1 that hands out one caller at a time.

#include <string>

namespace zarvex::unit {

class TcpListener {
public:
    TcpListener() = default;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener() { close(); }

    // Port 0 picks a free one. `smallReceiveBuffer`: callers get a 16 KiB receive buffer, so
    // that a unit that reads slowly or not at all holds the sender back sooner, as a serial
    // line would.
    bool listen(int port, bool smallReceiveBuffer, std::string& error);
    // A caller's socket (non-blocking), or -1 when none is waiting.
    int accept();
    void close();

    int fd() const { return fd_; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace zarvex::unit
