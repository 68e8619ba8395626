// Collecting the unit's reply up to its prompt, and passing on what the unit sends over
// Ethernet while no reply is awaited, for the terminal to show.

#include "link/link.h"

#include <algorithm>
#include <array>

namespace zarvex {

bool Link::isReplyPrompt(char c, bool anyPrompt) const {
    const Prompts& p = ctx_.state.prompts;
    return anyPrompt ? (c == p.normal || c == p.loader) : c == replyPrompt_;
}

void Link::collectReply(const char* bytes, int count, bool anyPrompt) {
    auto& buf = replyBuffer_.raw();
    const int start = replyLength_;
    std::copy_n(bytes, count, buf.begin() + start);
    // Keep the collected text terminated at its own end, so a reply cut off by a
    // time-out never runs on into what an earlier, longer reply left behind.
    buf[std::size_t(start + count)] = '\0';
    for (int i = start; i < start + count; ++i) {
        if (isReplyPrompt(buf[std::size_t(i)], anyPrompt) && replyLength_ >= minReplyLength_) {
            // The NUL lands on the last byte of the block that carried the prompt.
            buf[std::size_t(start + count - 1)] = '\0';
            replyLength_ = 0;
            waitingForReply_ = false;
            return;
        }
        ++replyLength_;
    }
}

void Link::onSerialData(int count) {
    if (!waitingForReply_)
        return; // the bytes stay with the port and its terminal
    if (replyLength_ + count >= kReplyRestartIndex)
        replyLength_ = 0;
    // Never take more than the buffer holds; the rest waits for the next notification.
    const int room = kReplyRestartIndex - replyLength_;
    std::array<char, kReplyRestartIndex> block{};
    const int taken = ctx_.port.getBlock(block.data(), std::min(count, room));
    collectReply(block.data(), taken, true);
}

void Link::onSocketData() {
    ClientSocket& socket = ctx_.socket;
    int waiting = socket.receiveLength();
    if (waiting <= 0)
        return;
    if (waitingForReply_) {
        if (replyLength_ + waiting >= kReplyRestartIndex)
            replyLength_ = 0;
        if (!socket.active())
            return;
        const int room = kReplyRestartIndex - replyLength_;
        std::array<char, kReplyRestartIndex> block{};
        const int taken = socket.receiveBuf(block.data(), std::min(waiting, room));
        if (taken > 0)
            ctx_.publish(RxEvent{std::string(block.data(), std::size_t(taken)), false, true});
        collectReply(block.data(), std::max(taken, 0), false);
        waiting = socket.receiveLength(); // bytes after the prompt are shown below
    }
    if (!waitingForReply_ && waiting > 0)
        passOnShown(waiting);
}

// Taken in blocks of the display buffer's size, as the terminal has always received them.
void Link::passOnShown(int waiting) {
    ClientSocket& socket = ctx_.socket;
    if (!socket.active())
        return;
    std::array<char, kDisplayBufferSize> display{};
    const int taken = socket.receiveBuf(display.data(), std::min(waiting, kDisplayBufferSize - 1));
    if (taken <= 0)
        return;
    ctx_.publish(RxEvent{std::string(display.data(), std::size_t(taken)), true, true});
}

} // namespace zarvex
