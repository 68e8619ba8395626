// Putting bytes on the link: texts go out at once, image blocks are paced by the line.

#include "link/link.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zarvex {

using namespace std::chrono_literals;

namespace {
// Passes an Ethernet block may wait for a socket that takes no data, as long as a serial
// block may wait for its port to drain.
constexpr int kEthernetSendPassLimit = Link::kDrainPassLimit;
constexpr const char* kSerialLostDuringUpload = "Error! Serial port lost during upload.";
// The longest a paced drain sleeps between two pumps: a stop and the unit's bytes are still
// seen within it.
constexpr std::chrono::milliseconds kLongestDrainPass{50};
// Waiting on the unit: how much of the line may still be queued when the next block goes.
constexpr std::chrono::milliseconds kLineMargin{10};
} // namespace

void Link::sendText(std::string_view text) {
    bool sent = false;
    if (serialOpen()) {
        // Free space equal to the text's length counts as too little.
        sent = ctx_.port.outputFree() > static_cast<int>(text.size());
        if (sent)
            ctx_.port.putString(text);
        else
            ctx_.reportFailure(ErrorCode::SerialStalled, "Error! Communications Port Output Buffer Overflow");
    } else if (ethernetActive()) {
        ctx_.socket.sendText(text);
        sent = true;
    }
    if (sent)
        ctx_.publish(TxEvent{std::string(text)});
}

bool Link::sendBlock(int count, const char* data) {
    if (count < 0)
        count = 0;
    if (serialOpen()) {
        if (ctx_.port.outputFree() < count) {
            ctx_.failRun(ErrorCode::SerialStalled,
                         "Error! Communications Port Output Buffer Overflow. Cancel upload.");
            return false;
        }
        // The command timer ends a block stopped. Handing the block to the port runs no
        // events, so the timer could never fire around it: it is not armed just to be stopped.
        commandTimer_->setEnabled(false);
        ctx_.port.putBlock(data, count);
        return drainSerialBlock(count);
    }
    if (ethernetActive())
        return sendOverEthernet(data, count);
    // A port that went away between blocks ends the transfer: the image never arrives whole.
    if (ctx_.port.wentAway()) {
        ctx_.failRun(ErrorCode::LinkLost, kSerialLostDuringUpload);
        return false;
    }
    return true;
}

// The block has left the port when nothing is queued for the line any more, and the
// unit is ready for the next one when CTS is set.
bool Link::drainSerialBlock(int count) {
    SerialPort& port = ctx_.port;
    Waiter& wait = ctx_.wait;
    const bool paced = ctx_.state.waits == WaitMode::Prompt;
    // What the line sends within one pass may still be queued when the next block comes:
    // the line then never idles between blocks, even where a pass is a sizeable part of
    // a block's time on the line (2000 bytes take 22 ms at 921600 baud). Waiting on the
    // unit, the margin is kLineMargin of the line, as far as a next block of the same size
    // still fits the output buffer: a pass that wakes late on a busy machine still finds
    // the line busy.
    const int sentWithinAPass = port.baud() / 10 / 1000;
    const int margin =
        paced ? std::max(sentWithinAPass, std::min(int(port.baud() / 10 * kLineMargin.count() / 1000),
                                                   SerialPort::kOutBufferSize - count))
              : sentWithinAPass;
    // The count is read once a pass: a paced pass sleeps by what the look before it saw.
    int used = 0;
    const auto hasLeft = [&] {
        used = port.outputUsed();
        return used <= margin || !port.isOpen();
    };
    // Waiting on the unit, a pass sleeps until what is queued now can have gone out (the
    // classic wakes every millisecond): the same bound in time, a fraction of the wake-ups.
    // Rounded up, so that one pass a block is enough: rounded down, the look after it found a
    // few bytes above the margin, and a second pass of 1 ms followed every block.
    const auto untilDrained = [&] {
        const double bytesPerMs = std::max(1.0, port.baud() / 10000.0);
        return std::chrono::milliseconds(std::clamp(int(std::ceil(double(used - margin) / bytesPerMs)), 1,
                                                    int(kLongestDrainPass.count())));
    };
    const WaitOutcome drained = paced ? wait.forPassesPaced(kDrainPassLimit, hasLeft, untilDrained)
                                      : wait.forPasses(kDrainPassLimit, hasLeft);
    if (drained == WaitOutcome::TimedOut)
        ctx_.failRun(ErrorCode::SerialStalled,
                     "Error! Output Buffer never empties. Check RS232 connection. Cancel upload.");
    if (drained != WaitOutcome::Done)
        return false;
    const WaitOutcome ready = wait.forPasses(kCtsPassLimit, [&] { return port.cts() || !port.isOpen(); });
    if (ready == WaitOutcome::TimedOut)
        ctx_.failRun(ErrorCode::SerialStalled,
                     "Error! CTS line not set. Check RS232 connection. Cancel upload.");
    if (ready != WaitOutcome::Done)
        return false;
    // A device that went away is no line fault: say what happened, once, and stop.
    if (!port.isOpen()) {
        ctx_.failRun(ErrorCode::LinkLost, kSerialLostDuringUpload);
        return false;
    }
    // Flushing bytes still on their way would cut the block's tail.
    if (port.outputUsed() == 0)
        port.flushOutBuffer();
    return true;
}

// The whole block goes out: a socket that takes only part of it gets the rest on the
// following passes, so an image never arrives short. A socket that takes nothing for as
// long as a serial port may take to drain ends the upload. A closed socket ends the
// block quietly: its error handler reports it.
bool Link::sendOverEthernet(const char* data, int count) {
    Waiter& wait = ctx_.wait;
    // The classic sleeps 1 ms around every block; waiting on the unit, the socket's own flow
    // control paces the blocks.
    const bool sleeps = ctx_.state.waits == WaitMode::Fixed;
    if (sleeps)
        wait.sleep(1ms);
    int sent = 0;
    const WaitOutcome outcome = wait.forPasses(kEthernetSendPassLimit, [&] {
        while (sent < count) {
            const int taken = ctx_.socket.sendBuf(data + sent, count - sent);
            if (taken <= 0)
                return !ctx_.socket.active();
            sent += taken;
        }
        return true;
    });
    if (outcome == WaitOutcome::TimedOut)
        ctx_.failRun(ErrorCode::EthernetStalled,
                     "Error! Ethernet output never empties. Check the connection. Cancel upload.");
    if (outcome != WaitOutcome::Done)
        return false;
    wait.pump();
    if (sleeps)
        wait.pause(1ms);
    return true;
}

int Link::unsentBytes() {
    return !serialOpen() && ethernetActive() ? ctx_.socket.unsentBytes() : 0;
}

// Over Ethernet the socket's send queue empties when the unit has taken the bytes. The bound
// is that of a block the socket does not take, counted from the last time the queue shrank:
// a slow unit is waited for, one that takes nothing is not. A closed socket ends the wait
// quietly: its error handler reports it.
bool Link::awaitSent() {
    int left = unsentBytes();
    while (left > 0) {
        int now = left;
        const WaitOutcome outcome = ctx_.wait.forPasses(kEthernetSendPassLimit, [&] {
            now = unsentBytes();
            return now < left;
        });
        if (outcome == WaitOutcome::TimedOut)
            ctx_.failRun(ErrorCode::EthernetStalled,
                         "Error! Ethernet output never empties. Check the connection. Cancel upload.");
        if (outcome != WaitOutcome::Done)
            return false;
        left = now;
    }
    return true;
}

} // namespace zarvex
