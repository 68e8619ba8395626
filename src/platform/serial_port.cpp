/*
 * Holds the part of every serial port that is the same for all devices: concrete ports call
 * deliver() with what they read, which feeds the listeners and an input buffer capped at
 * kInBufferSize, and readers take from that buffer with getBlock() or waitForString(). Each
 * setting change goes straight to applySettings() of the concrete port.
 */
#include "platform/serial_port.h"

#include <algorithm>

namespace zarvex {

// Checks run in a fixed order and only the first problem is returned; baud 0 with 9 data bits
// gives just the baud-rate message.
std::optional<std::string> lineSettingsProblem(const LineSettings& s) {
    if (s.baud <= 0)
        return "unsupported baud rate " + std::to_string(s.baud);
    if (s.dataBits < 5 || s.dataBits > 8)
        return "unsupported data bits " + std::to_string(s.dataBits) + " (5 to 8)";
    if (s.parity < 0 || s.parity > 4)
        return "unsupported parity " + std::to_string(s.parity) + " (0 none, 1 odd, 2 even, 3 mark, 4 space)";
    if (s.stopBits != 1 && s.stopBits != 2)
        return "unsupported stop bits " + std::to_string(s.stopBits) + " (1 or 2)";
    return std::nullopt;
}

bool SerialPort::setComNumber(int n, std::string* error) {
    if (!isOpen()) {
        comNumber_ = n;
        return true;
    }
    close();
    comNumber_ = n;
    return open(error);
}

void SerialPort::setBaud(int baud) {
    settings_.baud = baud;
    applySettings();
}
void SerialPort::setDataBits(int bits) {
    settings_.dataBits = bits;
    applySettings();
}
void SerialPort::setParity(int parity) {
    settings_.parity = parity;
    applySettings();
}
void SerialPort::setStopBits(int bits) {
    settings_.stopBits = bits;
    applySettings();
}

int SerialPort::getBlock(char* buffer, int count) {
    // A negative count moves nothing, and a count above what waits moves only what waits: 10 asked
    // with 4 waiting moves 4.
    const int n = std::clamp(count, 0, inputWaiting());
    std::copy_n(input_.begin(), n, buffer);
    input_.erase(input_.begin(), input_.begin() + n);
    return n;
}

WaitOutcome SerialPort::waitForString(std::string_view text, SerialTicks ticks, Waiter& wait) {
    std::size_t matched = 0;
    // Bytes are taken only up to the last one of the match, so bytes after it stay for the next
    // reader; bytes that do not match are dropped.
    auto arrived = [&] {
        while (!input_.empty() && matched < text.size()) {
            const char c = input_.front();
            input_.pop_front();
            if (c == text[matched])
                ++matched;
            else
                matched = (c == text[0]) ? 1 : 0;
        }
        return matched == text.size();
    };
    if (text.empty())
        return WaitOutcome::Done;
    const WaitOutcome outcome = wait.forTime(ticks.duration(), [&] { return arrived() || !isOpen(); });
    // The waiter also ends with Done when the port has closed, so a Done without a full match
    // becomes TimedOut.
    return outcome == WaitOutcome::Done && matched < text.size() ? WaitOutcome::TimedOut : outcome;
}

void SerialPort::deliver(std::string_view bytes) {
    if (bytes.empty())
        return;
    if (onReceived)
        onReceived(bytes);
    // A full input buffer drops its oldest bytes: they have been shown already, and
    // every exchange flushes the buffer before it starts.
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    // With 8000 bytes waiting and 500 arriving the buffer holds 8500, and the 308 oldest are
    // erased.
    if (input_.size() > std::size_t(kInBufferSize))
        input_.erase(input_.begin(), input_.begin() + (input_.size() - kInBufferSize));
    if (onDataAvailable)
        onDataAvailable(std::min(inputWaiting(), 0xFFFF));
}

} // namespace zarvex
