#include "app/common/sim_unit.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace zarvex {

namespace {

// Link options of zarvex-unit that an in-process unit has no use for.
bool isLinkOption(const std::string& word) {
    return word == "--pty" || word == "--tcp" || word == "--listen-host" || word == "--link" ||
           word == "--exit-after-image" || word == "--timeout" || word == "--log" || word == "--reenumerate";
}

// Qt's events run every this many pumps of virtual time.
constexpr long kPumpsPerQtPass = 256;

// zarvex-unit's parser throws its refusal; this one adds its own for the link options.
SimOptions parseSimOptions(const std::string& text) {
    SimOptions options;
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        if (item.empty())
            continue;
        if (item == "realtime") {
            options.realtime = true;
            continue;
        }
        const std::size_t eq = item.find('=');
        words.push_back("--" + item.substr(0, eq));
        if (isLinkOption(words.back()))
            throw unit::UsageError{item.substr(0, eq) + " is an option of the served unit, not of sim"};
        if (eq != std::string::npos)
            words.push_back(item.substr(eq + 1));
        else // alone, so that an option that wants a value cannot take the next item as one
            (void)unit::parseOptionWords({words.back()});
    }
    options.unit = unit::parseOptionWords(words);
    if (options.unit.help)
        throw unit::UsageError{"help is not an option of sim"};
    return options;
}

} // namespace

// The unit's option parser reports a refusal by throwing; it stops here, at the edge.
SimReading readSimOptions(const std::string& text) {
    try {
        return {parseSimOptions(text), {}};
    } catch (const unit::UsageError& e) {
        return {std::nullopt, e.message};
    }
}

SimClock::SimClock(bool realtime) : realtime_(realtime) {
    elapsed_.start();
}

// In real time the clock is the real one, so that waits bounded by time last as long as
// they would with a device.
std::int64_t SimClock::nowMs() const {
    return realtime_ ? elapsed_.elapsed() : VirtualClock::nowMs();
}

void SimClock::processMessages() {
    VirtualClock::processMessages();
    if (realtime_ || ++pumps_ % kPumpsPerQtPass == 0)
        QCoreApplication::processEvents();
}

void SimClock::sleep(std::chrono::milliseconds time) {
    if (realtime_ && time.count() > 0)
        std::this_thread::sleep_for(time);
    else
        advance(time);
}

SimSerialPort::SimSerialPort(VirtualClock& clock, const unit::Options& options)
    : SerialPort(clock), clock_(clock), options_(options), model_(options.config) {
    clock_.onPump.push_back([this] { pump(); });
}

bool SimSerialPort::open(std::string*) {
    if (!open_) {
        open_ = true;
        taken_ = 0;
        lineFreeAt_ = double(clock_.nowMs());
        model_.connected();
    }
    return true;
}

void SimSerialPort::close() {
    if (!open_)
        return;
    open_ = false;
    toUnit_.clear();
    toLoader_.clear();
    model_.disconnected();
}

// The line rate at the port's baud rate (8N1), or the unit's own rate when it takes less.
double SimSerialPort::bytesPerMs() const {
    double rate = double(std::max(baud(), 1)) / 10.0;
    if (options_.rate > 0)
        rate = std::min(rate, options_.rate);
    return rate / 1000.0;
}

int SimSerialPort::outputUsed() {
    const double left = (lineFreeAt_ - double(clock_.nowMs())) * bytesPerMs();
    int used = left > 0 ? int(std::ceil(left)) : 0;
    // Bytes the unit no longer takes stay in the buffer.
    if (stalled())
        for (const Chunk& chunk : toUnit_)
            used += int(std::min<std::size_t>(chunk.bytes.size(), kOutBufferSize));
    return std::min(used, int(kOutBufferSize));
}

bool SimSerialPort::send(std::string_view bytes) {
    if (!open_)
        return false;
    const double now = double(clock_.nowMs());
    lineFreeAt_ = std::max(lineFreeAt_, now) + double(bytes.size()) / bytesPerMs();
    toUnit_.push_back({lineFreeAt_, std::string(bytes)});
    if (onSent)
        onSent(int(bytes.size()));
    return true;
}

bool SimSerialPort::putString(std::string_view text) {
    return send(text);
}

bool SimSerialPort::putBlock(const char* data, int count) {
    return send(std::string_view(data, std::size_t(std::max(count, 0))));
}

// Bytes handed to the line are on their way, as bytes a real port has handed to the
// kernel: the simulated port keeps no buffer of its own before the line.
void SimSerialPort::flushOutBuffer() {}

void SimSerialPort::flushInBuffer() {
    SerialPort::flushInBuffer();
    feedUnit();
    // What has already reached the port goes with the buffer.
    const double now = double(clock_.nowMs());
    while (!toLoader_.empty() && toLoader_.front().at <= now)
        toLoader_.pop_front();
}

void SimSerialPort::takeByUnit(std::string bytes, double at) {
    if (options_.stallAfter >= 0) {
        const long long room = std::max(0LL, options_.stallAfter - taken_);
        if (room < (long long)bytes.size()) {
            toUnit_.push_front({at, bytes.substr(std::size_t(room))});
            bytes.resize(std::size_t(room));
        }
    }
    taken_ += (long long)bytes.size();
    std::string reply = model_.receive(bytes);
    const double due = at + double(options_.slowMs);
    // An image's answer comes once the flash is written; what follows it, after it.
    const std::size_t answerAt = std::min(model_.imageAnswerAt(), reply.size());
    if (answerAt > 0)
        toLoader_.push_back({due, reply.substr(0, answerAt)});
    if (answerAt < reply.size())
        toLoader_.push_back({due + double(options_.flashMs), reply.substr(answerAt)});
}

// The unit takes what has crossed the line by now; false when it closed the link.
bool SimSerialPort::feedUnit() {
    const double now = double(clock_.nowMs());
    while (open_ && !stalled() && !toUnit_.empty() && toUnit_.front().at <= now) {
        Chunk chunk = std::move(toUnit_.front());
        toUnit_.pop_front();
        takeByUnit(std::move(chunk.bytes), chunk.at);
        if (model_.wantsClose()) {
            close();
            if (onLost)
                onLost("the simulated unit closed the link");
            return false;
        }
    }
    return open_;
}

void SimSerialPort::pump() {
    if (!feedUnit())
        return;
    const double now = double(clock_.nowMs());
    while (open_ && !toLoader_.empty() && toLoader_.front().at <= now) {
        const std::string bytes = std::move(toLoader_.front().bytes);
        toLoader_.pop_front();
        deliver(bytes);
    }
}

} // namespace zarvex
