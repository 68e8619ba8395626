// The Ethernet dialog's side of the link: the Connect operation with its bounded wait,
// Disconnect, the checks of the address boxes and the computer's own address.

#include "link/ethernet_link.h"
#include "platform/host_text.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <charconv>
#include <chrono>
#include <climits>

namespace zarvex {

using namespace std::chrono_literals;

namespace {

constexpr const char* kInvalidAddressOrPort = "Error! Invalid IP Address / Port #";

} // namespace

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

// The given endpoint, or the dialog's port box checked (with the dialog's messages) and its
// address boxes as typed; nullopt after the message.
std::optional<TcpEndpoint> EthernetLink::endpointToTry() {
    if (givenEndpoint_)
        return givenEndpoint_;
    const std::optional<long> port = readBoxNumber(dialog_.portBox());
    if (!port || *port < 0) {
        refuseAttempt(kInvalidAddressOrPort);
        return std::nullopt;
    }
    if (*port > kHighestPort) {
        refuseAttempt("Error! Port # must be less than 65535");
        return std::nullopt;
    }
    return TcpEndpoint{joinedAddress(), int(*port)};
}

// Opens the socket towards the endpoint; false (with the message) when there is nothing
// to wait for.
bool EthernetLink::startAttempt() {
    const std::optional<TcpEndpoint> endpoint = endpointToTry();
    if (!endpoint)
        return false;
    ClientSocket& socket = ctx_.socket;
    socket.setAddress(endpoint->host);
    socket.setPort(endpoint->port);
    socket.connectPending = true;
    ctx_.showStatus("Attempting Ethernet connection. Please wait....");
    // The boxes make an address only as four numbers; a host name comes from a given endpoint.
    const bool fromBoxes = !givenEndpoint_;
    if ((fromBoxes && hostForm(endpoint->host) != HostForm::IPv4) || !socket.open(nullptr)) {
        refuseAttempt(kInvalidAddressOrPort);
        return false;
    }
    dialog_.setControlsEnabled(false);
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
    if (ctx_.socket.active()) {
        if (dialog_.isDialogVisible())
            dialog_.hideDialog();
        ctx_.state.linkKind = LinkKind::Ethernet;
    } else {
        ctx_.socket.connectPending = false; // the attempt is over; the dialog may close again
    }
    connectInProgress_ = false;
    ctx_.terminal.clear();
}

void EthernetLink::refuseAttempt(const char* message) {
    ctx_.reportFailure(ErrorCode::NoUnit, message);
    dialog_.focusPortBox();
}

// The four boxes as typed, joined with dots.
std::string EthernetLink::joinedAddress() const {
    std::string address;
    for (int box = 0; box < 4; ++box) {
        if (box > 0)
            address += '.';
        address += dialog_.addressBox(box);
    }
    return address;
}

void EthernetLink::abortConnect() {
    ctx_.socket.close();
    dialog_.setControlsEnabled(true);
}

void EthernetLink::checkAddressBox(int box) {
    if (box < 0 || box > 3)
        return;
    const std::optional<long> number = readBoxNumber(dialog_.addressBox(box));
    if (!number) {
        ctx_.showError("Error! Invalid IP Address");
        dialog_.focusAddressBox(box);
    } else if (*number < 0 || *number > 255) {
        ctx_.showError("Error! Number must be between 0 - 255");
        dialog_.focusAddressBox(box);
    }
}

void EthernetLink::showOwnAddress() {
    const std::optional<std::string> own = localAddress ? localAddress() : std::nullopt;
    if (own) {
        dialog_.setDialogStatus("Note: Computer's IP Addr = " + *own);
    } else {
        ctx_.showError(kInvalidAddressOrPort);
        dialog_.focusPortBox();
    }
    dialog_.focusAddressBox(0);
}

} // namespace zarvex
