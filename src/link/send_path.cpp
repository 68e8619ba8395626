// Putting bytes on the link: texts go out at once, image blocks are paced by the line.

#include "link/link.h"

#include <chrono>

namespace zarvex {

using namespace std::chrono_literals;

namespace {
// Passes an Ethernet block may wait for a socket that takes no data, as long as a serial
// block may wait for its port to drain.
constexpr int kEthernetSendPassLimit = Link::kDrainPassLimit;
constexpr const char* kSerialLostDuringUpload = "Error! Serial port lost during upload.";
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
        commandTimer_->setEnabled(true);
        ctx_.port.putBlock(data, count);
        commandTimer_->setEnabled(false);
        return drainSerialBlock();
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
bool Link::drainSerialBlock() {
    SerialPort& port = ctx_.port;
    Waiter& wait = ctx_.wait;
    // What the line sends within one pass may still be queued when the next block comes:
    // the line then never idles between blocks, even where a pass is a sizeable part of
    // a block's time on the line (2000 bytes take 22 ms at 921600 baud).
    const int sentWithinAPass = port.baud() / 10 / 1000;
    const WaitOutcome drained = wait.forPasses(
        kDrainPassLimit, [&] { return port.outputUsed() <= sentWithinAPass || !port.isOpen(); });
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
    wait.pause(1ms);
    return true;
}

} // namespace zarvex
