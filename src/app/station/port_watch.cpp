#include "app/station/port_watch.h"

#include "app/common/port_choice.h"
#include "platform/com_map.h"

#include <QFileInfo>

namespace zarvex {

namespace {

bool isSim(const std::string& port) {
    return port.rfind("sim", 0) == 0;
}

} // namespace

std::string PortWatch::unwatchableReason(const std::string& port) {
    if (isSim(port))
        return {};
    std::string error;
    if (!readPortChoice(port, error))
        return "--loop cannot tell when a unit is attached to " + port +
               ": give its device path, COM number, usb: facts or tcp:// address";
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
        host_ = QString::fromStdString(choice->host);
        tcpPort_ = quint16(choice->tcpPort);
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
    if (choice->kind == PortChoice::Kind::Usb)
        usb_ = choice->usb;
    else
        device_ = choice->kind == PortChoice::Kind::Com ? comDevicePath(choice->comNumber) : choice->device;
}

void PortWatch::look() {
    if (always_) {
        present_ = true;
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
    if (socket_.state() != QAbstractSocket::UnconnectedState) {
        if (socket_.state() != QAbstractSocket::ConnectedState)
            return; // the last look has not answered yet
        socket_.abort();
    }
    socket_.connectToHost(host_, tcpPort_);
}

} // namespace zarvex
