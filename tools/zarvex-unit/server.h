#pragma once
// The tool's loop: one link at a time, bytes paced into the model, its answers out when due, and
// the faults that need time (stall, slow answers, closing the link).

#include "log_file.h"
#include "options.h"
#include "out_queue.h"
#include "pacer.h"
#include "pty_endpoint.h"
#include "tcp_endpoint.h"
#include "unit_model.h"

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zarvex::unit {

class Server {
public:
    explicit Server(Options options);

    // Serves until a signal, the time-out or (with --exit-after-image) the end of the image's link;
    // the exit status.
    int run();

private:
    static constexpr std::size_t kMaxBacklog = 64 * 1024; // stop reading while this much waits to go out
    static constexpr std::size_t kReadChunk = 64 * 1024;

    // One wait on the link: what to wait for, the bytes the pacer allows, and until when.
    struct LinkWait {
        pollfd p{-1, 0, 0};
        std::size_t budget = 0;
        double until = 0;
    };
    enum class Woken { Ready, Nothing, Failed };

    bool start(std::string& error);
    const char* exitReason(double deadline, int& status) const;
    void finish(const char* reason);
    int fail(const std::string& message);

    bool newPty(std::string& error);
    void logListen();
    void connect(int fd);
    bool disconnect(bool dropByUs, std::string& error);

    bool step(double wakeBy, std::string& error);
    bool acceptCaller(double seconds, std::string& error);
    bool serveLink(double t, double wake, std::string& error);
    LinkWait planLinkWait(double t, double wake);
    Woken wait(pollfd& p, double seconds, std::string& error);
    bool handleLinkEvents(const pollfd& p, std::size_t budget, std::string& error);

    // The unit restarts into its loader: the terminal goes, a new one comes after a while.
    void startReenumerate();
    bool serveAfterReenumerate(double t, double wake, std::string& error);

    void noteStall();
    ssize_t readSome(std::size_t limit);
    void queueAnswer(std::string answer);
    void takeRest();
    void noteImage();

    Options o_;
    UnitModel model_;
    Pacer pacer_;
    LogFile log_;
    std::unique_ptr<Pty> pty_;
    Symlink link_;
    TcpListener listener_;
    int linkFd_ = -1;
    std::uint64_t bytesRead_ = 0;
    bool stalled_ = false;
    bool peerGone_ = false;
    bool exitPending_ = false;
    double reenumerateAt_ = -1; // >= 0: when the new terminal is served
    bool greetOnConnect_ = false;
    OutQueue out_;
};

} // namespace zarvex::unit
