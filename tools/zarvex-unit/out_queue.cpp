/*
 * Keeps outgoing chunks in push order, each with a due time, and writes the due ones to a socket
 * or a terminal. backlog_ counts bytes pushed and not yet written. A chunk's sent offset lets a
 * short write resume where it stopped.
 */
#include "out_queue.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zarvex::unit {

void OutQueue::push(std::string bytes, double due, std::function<void()> onWrite) {
    if (bytes.empty()) {
        return;
    }
    backlog_ += bytes.size();
    chunks_.push_back({due, std::move(bytes), 0, std::move(onWrite)});
}

void OutQueue::clear() {
    chunks_.clear();
    backlog_ = 0;
}

bool OutQueue::writeDue(int fd, bool socket, double t) {
    while (dueBy(t)) {
        Chunk& c = chunks_.front();
        if (c.onWrite) {
            // exchange clears onWrite before the call, so it runs once even when the chunk takes
            // several writes.
            std::exchange(c.onWrite, nullptr)();
        }
        const char* data = c.bytes.data() + c.sent;
        const std::size_t size = c.bytes.size() - c.sent;
        const ssize_t n = socket ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
        if (n < 0) {
            // A full link or an interrupted call is not a failure: the chunk stays and a later
            // call resumes it.
            return errno == EAGAIN || errno == EINTR;
        }
        backlog_ -= static_cast<std::size_t>(n);
        c.sent += static_cast<std::size_t>(n);
        if (c.sent < c.bytes.size()) {
            // A short write means the link is full, so the remaining chunks wait.
            return true;
        }
        chunks_.pop_front();
    }
    return true;
}

} // namespace zarvex::unit
