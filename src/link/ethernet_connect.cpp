// The Connect operation with its bounded wait, its abort, the check of one part of a typed
// address and the computer's own address.

#include "link/ethernet_link.h"
#include "platform/host_text.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <charconv>
#include <chrono>
#include <climits>

namespace zarvex {

using namespace std::chrono_literals;

std::optional<long> readBoxNumber(const std::string& text) {
    std::string_view digits(text);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt; // also refuses a second sign, which from_chars would take
    long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value > INT_MAX)
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::string> firstLocalIPv4() {
    std::optional<std::string> loopback;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        if (!nic.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : nic.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (!ip.isLoopback())
                return ip.toString().toStdString();
            if (!loopback)
                loopback = ip.toString().toStdString();
        }
    }
    return loopback;
}

void EthernetLink::connectToUnit() {
    if (connectInProgress_)
        return; // a click, an exchange or a reconnect during the wait of another Connect
    connectInProgress_ = true;
    ctx_.setBusy(true);
    if (ctx_.socket.active()) {
        ctx_.setBusy(false);
        connectInProgress_ = false;
        return;
    }
    if (startAttempt())
        waitForConnection();
    finishAttempt();
}

void EthernetLink::connectTo(const TcpEndpoint& endpoint) {
    givenEndpoint_ = endpoint;
    connectToUnit();
}

// The given endpoint, or the one asked for now.
EndpointAnswer EthernetLink::endpointToTry() const {
    if (givenEndpoint_)
        return {givenEndpoint_, {}, false};
    if (!askEndpoint)
        return {std::nullopt, kInvalidAddressOrPort, true};
    return askEndpoint();
}

// Opens the socket towards the endpoint; false (with the message) when there is nothing
// to wait for.
bool EthernetLink::startAttempt() {
    const EndpointAnswer answer = endpointToTry();
    if (!answer.endpoint) {
        refuseAttempt(answer.refusal);
        return false;
    }
    const TcpEndpoint& endpoint = *answer.endpoint;
    ClientSocket& socket = ctx_.socket;
    socket.setAddress(endpoint.host);
    socket.setPort(endpoint.port);
    socket.connectPending = true;
    ctx_.showStatus("Attempting Ethernet connection. Please wait....");
    // Typed boxes make an address only as four numbers; a host name comes from a given endpoint.
    if ((answer.typed && hostForm(endpoint.host) != HostForm::IPv4) || !socket.open(nullptr)) {
        refuseAttempt(kInvalidAddressOrPort);
        return false;
    }
    publishStep(LinkStep::ConnectWaiting);
    connectTimedOut_ = false;
    connectionTimer_->setEnabled(true);
    ctx_.wait.pump();
    return true;
}

// The connect and error handlers, the timer and the operator's input run in the pumps.
// A Disconnect made during the wait ends it; one made before it (the reconnect's own
// close, or an earlier one from the menu) does not, so a reconnect waits for its
// connection like any other attempt. A stop requested during the wait ends it too; one
// left over from an earlier run does not.
void EthernetLink::waitForConnection() {
    const int disconnectsAtStart = disconnects_;
    const bool stoppedAtStart = ctx_.stopRequested();
    for (int rounds = 0;
         ctx_.socket.connectPending && !ctx_.socket.active() && disconnects_ == disconnectsAtStart;
         ++rounds) {
        if (!stoppedAtStart && ctx_.stopRequested()) {
            dropAttempt();
            break;
        }
        if (rounds > kConnectPassLimit || connectTimedOut_) {
            giveUpAttempt();
            break;
        }
        ctx_.wait.sleep(1ms);
        ctx_.wait.pump();
    }
    connectionTimer_->setEnabled(false);
}

// The attempt ends without a word: the run that wanted it is stopping.
void EthernetLink::dropAttempt() {
    connectionTimer_->setEnabled(false);
    abortConnect();
    ctx_.changeLinkStatus([](LinkStatusEvent& shown) { shown.ethernetConnected = false; });
    ctx_.socket.connectPending = false;
}

void EthernetLink::giveUpAttempt() {
    connectionTimer_->setEnabled(false);
    abortConnect();
    ctx_.reportFailure(ErrorCode::NoUnit, "Error! Cannot connect to server. Check IP Address");
    ctx_.changeLinkStatus([](LinkStatusEvent& shown) { shown.ethernetConnected = false; });
    ctx_.socket.connectPending = false;
    ctx_.state.ethernetRetried = false;
}

void EthernetLink::finishAttempt() {
    ctx_.setBusy(false);
    const bool connected = ctx_.socket.active();
    if (connected)
        ctx_.state.linkKind = LinkKind::Ethernet;
    else
        ctx_.socket.connectPending = false; // the attempt is over; the dialog may close again
    connectInProgress_ = false;
    ctx_.publish(LinkStepEvent{LinkStep::ConnectEnded, connected});
}

void EthernetLink::refuseAttempt(const std::string& message) {
    ctx_.reportFailure(ErrorCode::NoUnit, message);
    publishStep(LinkStep::ConnectRefused);
}

void EthernetLink::abortConnect() {
    ctx_.socket.close();
    publishStep(LinkStep::ConnectAbandoned);
}

bool EthernetLink::acceptAddressPart(const std::string& text) {
    const std::optional<long> number = readBoxNumber(text);
    if (!number) {
        ctx_.showError("Error! Invalid IP Address");
        return false;
    }
    if (*number < 0 || *number > 255) {
        ctx_.showError("Error! Number must be between 0 - 255");
        return false;
    }
    return true;
}

std::optional<std::string> EthernetLink::ownAddress() {
    std::optional<std::string> own = localAddress ? localAddress() : std::nullopt;
    if (!own)
        ctx_.showError(kInvalidAddressOrPort);
    return own;
}

} // namespace zarvex
