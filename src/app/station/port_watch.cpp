/*
 * Decides, look by look, whether a unit is attached, using a method chosen once in the constructor
 * from the port text. Sim ports and port text readPortChoice cannot read count as always there. A
 * TCP address is tested by a connect attempt, an rfc2217 address by a probe advanced one step per
 * look, a usb selector by matching the listed ports, and a device or COM path by the file's
 * existence. look() dispatches to the chosen method, results land in present_, and forget() clears
 * it.
 */
#include "app/station/port_watch.h"

#include "app/common/port_choice.h"
#include "link/link_state.h"
#include "platform/com_map.h"

#include <QFileInfo>

namespace zarvex {

namespace {

bool isSim(const std::string& port) {
    return port.rfind("sim", 0) == 0;
}

} // namespace

// This is the same parse the constructor uses. A non-sim port it cannot read is reported here,
// because the constructor would treat that port as always there.
std::string PortWatch::unwatchableReason(const std::string& port) {
    if (isSim(port))
        return {};
    std::string error;
    if (!readPortChoice(port, error))
        return "--loop cannot tell when a unit is attached to " + port +
               ": give its device path, COM number, usb: facts, tcp:// or rfc2217:// address";
    return {};
}

PortWatch::PortWatch(std::string port, PortLister listPorts)
    : port_(std::move(port)), listPorts_(std::move(listPorts)) {
    std::string error;
    const std::optional<PortChoice> choice = isSim(port_) ? std::nullopt : readPortChoice(port_, error);
    always_ = !choice;
    if (!choice)
        return;
    if (choice->kind == PortChoice::Kind::Tcp) {
        host_ = QString::fromStdString(choice->endpoint.host);
        tcpPort_ = quint16(choice->endpoint.port);
        // Each TCP look is one connection attempt: success or error sets present_ and aborts the
        // socket, so the next look starts unconnected.
        connect(&socket_, &QTcpSocket::connected, this, [this] {
            present_ = true;
            socket_.abort();
        });
        connect(&socket_, &QTcpSocket::errorOccurred, this, [this] {
            present_ = false;
            socket_.abort();
        });
        return;
    }
    if (choice->kind == PortChoice::Kind::Rfc2217) {
        remote_ = std::make_unique<Rfc2217Port>(clock_);
        remote_->setAddress(choice->endpoint.host, choice->endpoint.port);
        // Any received chunk that contains either prompt marks the current probe as answered.
        remote_->onReceived = [this](std::string_view bytes) {
            const Prompts prompts;
            promptSeen_ = promptSeen_ || bytes.find(prompts.normal) != std::string_view::npos ||
                          bytes.find(prompts.loader) != std::string_view::npos;
        };
        return;
    }
    if (choice->kind == PortChoice::Kind::Usb)
        usb_ = choice->usb;
    else
        device_ = choice->kind == PortChoice::Kind::Com ? comDevicePath(choice->comNumber) : choice->device;
}

void PortWatch::look() {
    if (always_) {
        present_ = true;
    } else if (remote_) {
        lookRemote();
    } else if (tcpPort_ != 0) {
        lookTcp();
    } else if (usb_) {
        present_ = matchingPorts(*usb_, listPorts_()).size() == 1;
    } else {
        // A symlink that points nowhere counts as no unit.
        present_ = !device_.empty() && QFileInfo::exists(QString::fromStdString(device_));
    }
}

void PortWatch::lookTcp() {
    // While the previous attempt is still connecting, a look changes nothing; a socket left
    // connected is aborted and tried again.
    if (socket_.state() != QAbstractSocket::UnconnectedState) {
        if (socket_.state() != QAbstractSocket::ConnectedState)
            return; // the last look has not answered yet
        socket_.abort();
    }
    socket_.connectToHost(host_, tcpPort_);
}

void PortWatch::forget() {
    present_.reset();
    // A probe that began before now could answer for a unit that has gone since.
    if (remote_ && probe_ != Probe::Idle) {
        remote_->close();
        probe_ = Probe::Idle;
    }
    // With nextProbeMs_ at 0, the next look starts a probe at once.
    nextProbeMs_ = 0;
}

void PortWatch::setProbeBaud(int baud) {
    if (remote_)
        remote_->setBaud(baud);
}

void PortWatch::lookRemote() {
    const std::int64_t now = clock_.nowMs();
    // Each look advances the probe by at most one state. Idle waits for nextProbeMs_, then starts
    // opening. Opening waits for the open, then sends a CR. Awaiting ends on a prompt, on a closed
    // port or after kProbeMs. A CR sent at 1000 ms gives up at 1440, and the next probe starts at
    // 1940.
    switch (probe_) {
    case Probe::Idle:
        if (now < nextProbeMs_)
            return;
        probe_ = Probe::Opening;
        remote_->startOpening();
        return;
    case Probe::Opening:
        if (remote_->opening())
            return;
        if (!remote_->isOpen())
            return endProbe(false);
        // Stale input is flushed and promptSeen_ cleared before the CR, so only output that
        // arrives after this point counts.
        remote_->flushInBuffer();
        promptSeen_ = false;
        remote_->putString("\r");
        probeEndsMs_ = now + kProbeMs;
        probe_ = Probe::Awaiting;
        return;
    case Probe::Awaiting:
        if (promptSeen_)
            return endProbe(true);
        if (!remote_->isOpen() || now >= probeEndsMs_)
            return endProbe(false);
        return;
    }
}

// The port is closed between probes, and the next probe starts kProbeEveryMs after this one ends.
void PortWatch::endProbe(bool answered) {
    remote_->close();
    present_ = answered;
    probe_ = Probe::Idle;
    nextProbeMs_ = clock_.nowMs() + kProbeEveryMs;
}

} // namespace zarvex
