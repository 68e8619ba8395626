/*
 * Writes a timestamped log of a serial exchange, with sent bytes as TX lines, received bytes as RX
 * lines and events as EV lines, each line flushed to the file at once. Received bytes are buffered
 * rather than written as they arrive. The buffer is written when a single-shot quiet timer fires,
 * when it passes kLongBurst bytes (up to its last newline), or before any TX or EV line, so the
 * log keeps the order in which things happened. Nothing is written until open succeeds, and close
 * writes the buffer before closing the file.
 */
#include "app/run/transcript.h"

#include "app/common/escaped_text.h"

#include "app/common/run_record.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace zarvex {

Transcript::Transcript() {
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    QObject::connect(&quiet_, &QTimer::timeout, [this] { flushReceived(); });
}

Transcript::~Transcript() {
    close();
}

bool Transcript::open(const std::string& path, std::string& error) {
    close();
    file_ = std::fopen(path.c_str(), "w");
    if (!file_)
        error = path + ": " + std::strerror(errno);
    return file_ != nullptr;
}

void Transcript::close() {
    if (!file_)
        return;
    flushReceived();
    std::fclose(file_);
    file_ = nullptr;
}

std::string Transcript::escaped(std::string_view bytes) {
    return escapedBytes(bytes);
}

void Transcript::writeLine(const char* kind, const std::string& text) {
    if (!file_)
        return;
    std::fprintf(file_, "%s %s %s\n", utcNow().c_str(), kind, text.c_str());
    std::fflush(file_);
}

void Transcript::sent(std::string_view bytes) {
    flushReceived();
    writeLine("TX", escaped(bytes));
}

void Transcript::received(std::string_view bytes) {
    if (!file_ || bytes.empty())
        return;
    pendingRx_.append(bytes);
    // Past kLongBurst bytes, the buffer is written up to and including its last newline and the
    // tail is kept. With no newline at all, the buffer keeps growing until the quiet timer or a TX
    // or EV line flushes it.
    if (pendingRx_.size() > kLongBurst) {
        const auto end = pendingRx_.rfind('\n');
        if (end != std::string::npos) {
            writeLine("RX", escaped(std::string_view(pendingRx_).substr(0, end + 1)));
            pendingRx_.erase(0, end + 1);
        }
    }
    quiet_.start();
}

void Transcript::flushReceived() {
    // The timer is stopped first, so a pending timeout does not fire after this flush has already
    // emptied the buffer.
    quiet_.stop();
    if (pendingRx_.empty())
        return;
    const std::string text = escaped(pendingRx_);
    pendingRx_.clear();
    writeLine("RX", text);
}

void Transcript::event(const std::string& text) {
    flushReceived();
    writeLine("EV", text);
}

} // namespace zarvex
