#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

namespace zarvex::unit {

// What the unit has to send, each piece held back until it is due (the --slow fault), then written
// as far as the link takes it.
class OutQueue {
public:
    // Nothing is queued for empty bytes. `onWrite` runs just before the first of them is written.
    void push(std::string bytes, double due, std::function<void()> onWrite = {});
    void clear();

    bool empty() const { return chunks_.empty(); }
    // Bytes queued and not yet written.
    std::size_t backlog() const { return backlog_; }
    bool dueBy(double t) const { return !chunks_.empty() && chunks_.front().due <= t; }
    double nextDue() const { return chunks_.front().due; }

    // Writes what is due by `t` until the link is full; false when the link failed.
    bool writeDue(int fd, bool socket, double t);

private:
    struct Chunk {
        double due;
        std::string bytes;
        std::size_t sent = 0; // an offset, not an erase: a long reply goes out in many pieces
        std::function<void()> onWrite;
    };

    std::deque<Chunk> chunks_;
    std::size_t backlog_ = 0;
};

} // namespace zarvex::unit
