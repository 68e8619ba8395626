#include "server.h"

#include "event_wait.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace zarvex::unit {

Server::Server(Options options) : o_(std::move(options)), model_(o_.config, now), pacer_(o_.rate) {}

int Server::run() {
    std::string error;
    if (!start(error)) {
        return fail(error);
    }
    const double deadline = o_.timeout > 0 ? now() + o_.timeout : HUGE_VAL;
    int status = 0;
    const char* reason = nullptr;
    while ((reason = exitReason(deadline, status)) == nullptr) {
        if (!step(deadline, error)) {
            return fail(error);
        }
    }
    finish(reason);
    return status;
}

bool Server::start(std::string& error) {
    if (!log_.open(o_.logPath)) {
        error = "cannot open the log " + o_.logPath + ": " + std::strerror(errno);
        return false;
    }
    model_.setLogSink([this](const std::string& line) { log_.write(line); });
    if (!(o_.tcp ? listener_.listen(o_.listenHost, o_.port, o_.rate > 0 || o_.stallAfter >= 0, error)
                 : newPty(error))) {
        return false;
    }
    // The first line of stdout, before any log line that may follow it there.
    if (o_.tcp) {
        std::printf("TCP %d\n", listener_.port());
    } else {
        std::printf("PTY %s\n", pty_->slavePath().c_str());
    }
    std::fflush(stdout);
    logListen();
    return true;
}

// Why the loop ends now, or nullptr to go on; `status` is the exit status for it.
const char* Server::exitReason(double deadline, int& status) const {
    if (exitSignalled()) {
        return "signal";
    }
    if (now() >= deadline) {
        status = 3;
        return "timeout";
    }
    if (exitPending_ && linkFd_ < 0) {
        return "image";
    }
    return nullptr;
}

void Server::finish(const char* reason) {
    model_.logEvent(JsonLine("exit").text("reason", reason));
    if (o_.tcp && linkFd_ >= 0) {
        shutdown(linkFd_, SHUT_WR); // a FIN after our last bytes, so none is lost to a reset
        ::close(linkFd_);
    }
    listener_.close();
    link_.remove();
}

int Server::fail(const std::string& message) {
    std::fprintf(stderr, "zarvex-unit: %s\n", message.c_str());
    link_.remove();
    return 1;
}

// The new terminal is made and linked before the old one closes, so whoever sees the old line
// hang up finds the link already pointing at the next one.
bool Server::newPty(std::string& error) {
    auto next = std::make_unique<Pty>();
    if (!next->create(error) ||
        (!o_.linkPath.empty() && !link_.point(o_.linkPath, next->slavePath(), error))) {
        return false;
    }
    pty_ = std::move(next);
    return true;
}

void Server::logListen() {
    if (o_.tcp) {
        model_.logEvent(JsonLine("listen")
                            .text("link", "tcp")
                            .text("host", o_.listenHost)
                            .number("port", static_cast<std::uint64_t>(listener_.port())));
    } else {
        model_.logEvent(JsonLine("listen").text("link", "pty").text("path", pty_->slavePath()));
    }
}

void Server::connect(int fd) {
    linkFd_ = fd;
    bytesRead_ = 0;
    stalled_ = false;
    peerGone_ = false;
    pacer_.reset(now());
    model_.connected();
    if (std::exchange(greetOnConnect_, false)) {
        const UnitConfig& c = model_.config();
        out_.push(std::string("\r\n") + (model_.mode() == Mode::Loader ? c.loaderPrompt : c.normalPrompt),
                  now());
    }
}

void Server::startReenumerate() {
    out_.clear();
    model_.disconnected();
    linkFd_ = -1;
    pty_.reset(); // closing the master hangs the line up
    link_.remove();
    reenumerateAt_ = now() + static_cast<double>(o_.reenumerateMs) / 1000.0;
    model_.logEvent(JsonLine("reenumerate").number("ms", static_cast<std::uint64_t>(o_.reenumerateMs)));
}

bool Server::serveAfterReenumerate(double t, double wake, std::string& error) {
    if (t < reenumerateAt_) {
        waitFor(nullptr, 0, std::min(wake, reenumerateAt_) - t);
        return true;
    }
    reenumerateAt_ = -1;
    if (!newPty(error)) {
        return false;
    }
    greetOnConnect_ = true;
    logListen();
    return true;
}

// Ends the current link. `dropByUs`: the unit hangs up (close-after); otherwise the peer left.
bool Server::disconnect(bool dropByUs, std::string& error) {
    out_.clear();
    if (o_.tcp) {
        ::close(linkFd_);
    } else if (dropByUs) {
        // Closing the master is what hangs the line up for the loader; serve a fresh terminal.
        linkFd_ = -1;
        model_.disconnected();
        if (!newPty(error)) {
            return false;
        }
        logListen();
        return true;
    } else {
        pty_->flushSlaveInput();
    }
    linkFd_ = -1;
    model_.disconnected();
    return true;
}

// One turn of the loop: wait for the link (or a caller) at most until `wakeBy` and act on it.
bool Server::step(double wakeBy, std::string& error) {
    const double t = now();
    const double wake = std::min(wakeBy, t + 0.05); // the signal flag and the deadline are seen within 50 ms
    if (reenumerateAt_ >= 0) {
        return serveAfterReenumerate(t, wake, error);
    }

    if (linkFd_ < 0 && !o_.tcp) {
        if (!pty_->peerPresent()) {
            waitFor(nullptr, 0, std::min(wake, t + 0.02) - now());
            return true;
        }
        connect(pty_->fd());
    }
    if (linkFd_ >= 0 && model_.wantsClose()) {
        return disconnect(true, error);
    }
    if (linkFd_ < 0) {
        return acceptCaller(wake - t, error);
    }
    return serveLink(t, wake, error);
}

bool Server::acceptCaller(double seconds, std::string& error) {
    pollfd p{listener_.fd(), POLLIN, 0};
    const Woken woken = wait(p, seconds, error);
    if (woken == Woken::Ready) {
        const int c = listener_.accept();
        if (c >= 0) {
            connect(c);
        }
    }
    return woken != Woken::Failed;
}

bool Server::serveLink(double t, double wake, std::string& error) {
    noteStall();
    const LinkWait plan = planLinkWait(t, wake);
    if (peerGone_ && stalled_) {
        return disconnect(false, error); // what is left unread will never be taken
    }
    pollfd p = plan.p;
    switch (wait(p, plan.until - t, error)) {
    case Woken::Failed:
        return false;
    case Woken::Nothing:
        return true;
    case Woken::Ready:
        break;
    }
    return handleLinkEvents(p, plan.budget, error);
}

Server::LinkWait Server::planLinkWait(double t, double wake) {
    LinkWait plan;
    plan.budget = pacer_.budget(t);
    const bool mayRead = !stalled_ && out_.backlog() < kMaxBacklog;
    const bool wantRead = mayRead && plan.budget >= pacer_.worthReading();
    if (mayRead && !wantRead) {
        wake = std::min(wake, t + pacer_.secondsUntil(pacer_.worthReading()));
    }
    const bool writeDue = out_.dueBy(t);
    if (!out_.empty() && !writeDue) {
        wake = std::min(wake, out_.nextDue());
    }
    // A TCP half-close is reported on every poll; once seen, look again only when there is
    // something to do, or the wait would spin.
    if (!peerGone_ || wantRead || writeDue) {
        plan.p.fd = linkFd_;
        plan.p.events =
            static_cast<short>((wantRead ? POLLIN : 0) | (writeDue ? POLLOUT : 0) | (o_.tcp ? POLLRDHUP : 0));
    }
    plan.until = wake;
    return plan;
}

Server::Woken Server::wait(pollfd& p, double seconds, std::string& error) {
    const int r = waitFor(&p, 1, seconds);
    if (r < 0 && errno != EINTR) {
        error = std::string("poll failed: ") + std::strerror(errno);
        return Woken::Failed;
    }
    return r > 0 && p.fd >= 0 ? Woken::Ready : Woken::Nothing;
}

bool Server::handleLinkEvents(const pollfd& p, std::size_t budget, std::string& error) {
    if (!o_.tcp && (p.revents & (POLLHUP | POLLERR))) {
        // The loader closed its side. Take at once what it sent before, then wait for the next
        // open: a quick close and reopen must not pass for one session.
        takeRest();
        return disconnect(false, error);
    }
    if ((p.revents & POLLOUT) && !out_.writeDue(linkFd_, o_.tcp, now())) {
        return disconnect(false, error);
    }
    if (p.revents & POLLIN) {
        const ssize_t n = readSome(std::min(budget, kReadChunk));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return disconnect(false, error); // EOF, or a reset connection
        }
        return true;
    }
    if (p.revents & POLLERR) {
        return disconnect(false, error);
    }
    if (p.revents & (POLLHUP | POLLRDHUP)) {
        if (p.events & POLLIN) {
            return disconnect(false, error); // asked to read, and nothing is left
        }
        peerGone_ = true; // keep taking what is still buffered; read() then reports the end
    }
    return true;
}

void Server::noteStall() {
    if (o_.stallAfter >= 0 && bytesRead_ >= static_cast<std::uint64_t>(o_.stallAfter) && !stalled_) {
        stalled_ = true;
        model_.logEvent(JsonLine("stall").number("after", bytesRead_));
    }
}

// Reads at most `limit` bytes (and never past the stall point) into the model; read()'s result.
ssize_t Server::readSome(std::size_t limit) {
    if (o_.stallAfter >= 0) {
        limit = std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(o_.stallAfter) - bytesRead_);
    }
    if (limit == 0) {
        errno = EAGAIN;
        return -1;
    }
    static char buf[kReadChunk];
    const ssize_t n = ::read(linkFd_, buf, std::min(limit, sizeof buf));
    if (n > 0) {
        bytesRead_ += static_cast<std::uint64_t>(n);
        pacer_.take(static_cast<std::size_t>(n));
        const Mode before = model_.mode();
        std::string answer = model_.receive(std::string_view(buf, static_cast<std::size_t>(n)));
        queueAnswer(std::move(answer));
        noteImage();
        if (o_.reenumerateMs >= 0 && before == Mode::Normal && model_.mode() == Mode::Loader) {
            startReenumerate();
        }
    }
    return n;
}

// An image's answer waits for the flash to be written; all that follows it waits behind it.
void Server::queueAnswer(std::string answer) {
    const double due = now() + static_cast<double>(o_.slowMs) / 1000.0;
    const std::size_t at = model_.imageAnswerAt();
    if (at == std::string::npos || o_.flashMs == 0) {
        out_.push(std::move(answer), due);
        return;
    }
    out_.push(answer.substr(0, at), due);
    out_.push(answer.substr(at), due + static_cast<double>(o_.flashMs) / 1000.0, [this] {
        model_.logEvent(JsonLine("answer").number("flash_ms", static_cast<std::uint64_t>(o_.flashMs)));
    });
}

// After a hang-up: what is still in the terminal's buffer, unpaced (bounded, 16 MiB at most).
void Server::takeRest() {
    for (int i = 0; i < 256 && !stalled_ && !model_.wantsClose(); ++i) {
        if (readSome(kReadChunk) <= 0) {
            break;
        }
    }
}

void Server::noteImage() {
    if (!o_.exitAfterImage || exitPending_) {
        return;
    }
    for (const auto& image : model_.images()) {
        if (image.verdict != Verdict::Incomplete) {
            exitPending_ = true;
        }
    }
}

} // namespace zarvex::unit
