/*
 * Simulates a serial line and a TCP client in process, both driven by the RecordingClock: each
 * constructor registers its pump with the clock, and each pump hands the loader the queued replies
 * whose due time has come. Bytes written are appended to `written` and passed to the peer or
 * server registered for the current COM number or TCP port, and a non-empty reply is queued at now
 * plus replyDelayMs. The serial port models its output buffer from the last block, its time and a
 * drain rate. The socket moves between Idle, Connecting and Connected, with a connect or a refusal
 * scheduled on the clock.
 */
#include "support/fake_links.h"

#include <algorithm>
#include <cmath>

namespace zarvex::test {

// The clock's onPump keeps this pointer, so the port has to outlive every later pump.
FakeSerialPort::FakeSerialPort(RecordingClock& clock) : SerialPort(clock), clock_(clock) {
    clock_.onPump.push_back([this] { pump(); });
}

// When a port is both missing and locked, "no such port" wins; a successful open clears the
// gone-away mark that deviceGoesAway set and adds the number to `opened`.
bool FakeSerialPort::open(std::string* error) {
    if (!existing.count(comNumber_)) {
        if (error)
            *error = "no such port";
        return false;
    }
    if (locked.count(comNumber_)) {
        if (error)
            *error = "port in use";
        return false;
    }
    open_ = true;
    wentAway_ = false;
    opened.push_back(comNumber_);
    return true;
}

// The checks run in order: a forced free figure, then a stuck line or a held-low CTS that keeps
// every queued byte, then linear draining since the last putBlock. Example: 100 bytes queued at 10
// ms at 2 bytes per ms leave 100 - 20 * 2 = 60 at 30 ms, and 0 from 60 ms on; a fractional
// remainder rounds up.
int FakeSerialPort::outputUsed() {
    if (forcedFree >= 0)
        return kOutBufferSize - forcedFree;
    if (outputStuck)
        return int(queued_);
    if (ctsLow && ctsHoldsOutput && queued_ > 0)
        return int(queued_); // CTS is required for sending: nothing leaves
    if (drainBytesPerMs <= 0)
        return 0;
    const double left = queued_ - double(clock_.nowMs() - queuedAt_) * drainBytesPerMs;
    return left > 0 ? int(std::ceil(left)) : 0;
}

bool FakeSerialPort::putString(std::string_view text) {
    if (!open_)
        return false;
    // putString leaves queued_ alone, so text sent this way never shows in outputUsed.
    forcedFree = -1;
    send(text);
    return true;
}

bool FakeSerialPort::putBlock(const char* data, int count) {
    if (!open_)
        return false;
    forcedFree = -1; // the forced figure answers the check before a hand-over only
    blockSizes.push_back(count);
    // outputUsed runs before the new count is added, so whatever earlier blocks have not yet
    // drained carries over; the drain then restarts from now.
    queued_ = outputUsed() + count;
    queuedAt_ = clock_.nowMs();
    send(std::string_view(data, std::size_t(std::max(count, 0))));
    return true;
}

// `written` gets the bytes even when no peer is set, and a missing or empty peer means silence. A
// reply reaches the loader only through pump.
void FakeSerialPort::send(std::string_view bytes) {
    written.append(bytes);
    auto peer = peers.find(comNumber_);
    if (peer == peers.end() || !peer->second)
        return;
    std::string reply = peer->second(bytes);
    if (!reply.empty())
        incoming_.emplace_back(clock_.nowMs() + replyDelayMs, std::move(reply));
}

// Unprompted bytes are due at once, with no reply delay, but they still wait for the next pump.
void FakeSerialPort::unitSends(std::string_view bytes) {
    incoming_.emplace_back(clock_.nowMs(), std::string(bytes));
}

// n leaves `existing` even when it is not this port's number, so a later open or isPortAvailable
// on n fails. Only an open port on n is closed and marked as gone away.
void FakeSerialPort::deviceGoesAway(int n) {
    existing.erase(n);
    if (comNumber_ != n || !open_)
        return;
    open_ = false;
    wentAway_ = true;
}

// Only the items that are already due are dropped; replies scheduled later still arrive.
void FakeSerialPort::flushInBuffer() {
    SerialPort::flushInBuffer();
    // What has already reached the port is discarded with the buffer.
    while (!incoming_.empty() && incoming_.front().first <= clock_.nowMs())
        incoming_.pop_front();
}

// Nothing is delivered while the port is closed, and due bytes stay queued for a later open.
void FakeSerialPort::pump() {
    while (open_ && !incoming_.empty() && incoming_.front().first <= clock_.nowMs()) {
        std::string bytes = std::move(incoming_.front().second);
        incoming_.pop_front();
        deliver(bytes);
    }
}

FakeClientSocket::FakeClientSocket(RecordingClock& clock) : clock_(clock) {
    clock_.onPump.push_back([this] { pump(); });
}

// Each open counts in `opens` and drops received and queued bytes. A blackhole port stays
// Connecting for good. A port without a server stays Idle with a refusal due 1 ms later. Otherwise
// the link comes up after connectDelayMs.
bool FakeClientSocket::open(std::string* error) {
    if (address_.empty() || port_ < 0 || port_ > 65535) {
        if (error)
            *error = "invalid address or port";
        return false;
    }
    ++opens;
    received_.clear();
    incoming_.clear();
    if (blackholePorts.count(port_)) {
        state_ = State::Connecting;
        connectAt_ = INT64_MAX;
        return true;
    }
    if (!servers.count(port_)) {
        state_ = State::Idle;
        errorPending_ = true;
        errorAt_ = clock_.nowMs() + 1;
        return true;
    }
    state_ = State::Connecting;
    connectAt_ = clock_.nowMs() + connectDelayMs;
    return true;
}

// Close cancels a pending refusal and any queued replies, but bytes already in received_ can still
// be read.
void FakeClientSocket::close() {
    state_ = State::Idle;
    errorPending_ = false;
    incoming_.clear();
}

// The result is 0 when not connected, -1 while wouldBlockCalls lasts, and otherwise the count
// taken after the maxTakePerCall cap; the untaken rest is neither written nor seen by the server.
int FakeClientSocket::sendBuf(const char* data, int count) {
    if (state_ != State::Connected)
        return 0;
    if (wouldBlockCalls > 0) {
        --wouldBlockCalls;
        return -1;
    }
    const int take = maxTakePerCall > 0 ? std::min(count, maxTakePerCall) : count;
    const std::string_view bytes(data, std::size_t(std::max(take, 0)));
    written.append(bytes);
    auto server = servers.find(port_);
    if (server != servers.end() && server->second) {
        std::string reply = server->second(bytes);
        if (!reply.empty())
            incoming_.emplace_back(clock_.nowMs() + replyDelayMs, std::move(reply));
    }
    return take;
}

// Takes up to count bytes from the front of received_; a negative count takes none.
int FakeClientSocket::receiveBuf(char* buffer, int count) {
    const int n = std::clamp(count, 0, int(received_.size()));
    std::copy_n(received_.begin(), n, buffer);
    received_.erase(0, std::size_t(n));
    return n;
}

void FakeClientSocket::unitSends(std::string_view bytes) {
    incoming_.emplace_back(clock_.nowMs(), std::string(bytes));
}

// onError gets a variable, not the original code, and lastErrorCode records what that variable
// holds afterwards.
void FakeClientSocket::raiseError(int code) {
    int c = code;
    if (onError)
        onError(c);
    lastErrorCode = c;
}

// A due refusal and a due connect each end the pump early, so bytes already due wait one more
// pump. Otherwise the due bytes join received_, onRead fires once for the batch, and
// peerWantsClose can drop the link to Idle without any event.
void FakeClientSocket::pump() {
    const std::int64_t now = clock_.nowMs();
    if (errorPending_ && now >= errorAt_) {
        errorPending_ = false;
        raiseError(10061); // connection refused
        return;
    }
    if (state_ == State::Connecting && now >= connectAt_) {
        state_ = State::Connected;
        if (onConnect)
            onConnect();
        return;
    }
    bool arrived = false;
    while (state_ == State::Connected && !incoming_.empty() && incoming_.front().first <= now) {
        received_ += incoming_.front().second;
        incoming_.pop_front();
        arrived = true;
    }
    if (arrived && onRead)
        onRead();
    if (state_ == State::Connected && peerWantsClose && peerWantsClose())
        state_ = State::Idle;
}

// The number and peer are registered before open, so open's existence check passes; its error text
// is discarded.
void openWithPeer(FakeSerialPort& port, int n, Peer peer) {
    port.existing.insert(n);
    port.peers[n] = std::move(peer);
    port.setComNumber(n);
    port.open(nullptr);
}

// Polls at most 100 times, 1 ms apart; with the default connectDelayMs of 5 the link is up after
// about five rounds. A blackhole or refused port returns with the socket still inactive.
void connectWithPeer(FakeClientSocket& socket, RecordingClock& clock, int tcpPort, Peer peer) {
    socket.servers[tcpPort] = std::move(peer);
    socket.setAddress("127.0.0.1");
    socket.setPort(tcpPort);
    socket.open(nullptr);
    for (int i = 0; i < 100 && !socket.active(); ++i) {
        clock.sleep(std::chrono::milliseconds(1));
        clock.processMessages();
    }
}

} // namespace zarvex::test
