#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace zarvex::unit {

// What the unit has to send, each piece held back until it is due (the --slow fault), then written
// as far as the link takes it.
class OutQueue {
public:
    // Nothing is queued for empty bytes.
    void push(std::string bytes, double due);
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
    };

    std::deque<Chunk> chunks_;
    std::size_t backlog_ = 0;
};

} // namespace zarvex::unit
