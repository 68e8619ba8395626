#include "platform/qt_client_socket.h"

#include "platform/host_text.h"

#include <QHostAddress>
#include <QMetaObject>

#include <algorithm>
#include <climits>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace zarvex {

QtClientSocket::QtClientSocket() {
    QObject::connect(&socket_, &QTcpSocket::connected, &socket_, [this] {
        if (onConnect)
            onConnect();
    });
    QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this] { handleRead(); });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, &socket_,
                     [this](QAbstractSocket::SocketError e) { handleError(e); });
}

QtClientSocket::~QtClientSocket() {
    QObject::disconnect(&socket_, nullptr, nullptr, nullptr);
    socket_.abort();
}

int QtClientSocket::errorCode(QAbstractSocket::SocketError error) {
    return error < 0 ? kUnknownErrorCode : int(error) + 1;
}

bool QtClientSocket::active() const {
    return socket_.state() == QAbstractSocket::ConnectedState;
}

bool QtClientSocket::open(std::string* error) {
    const HostForm form = hostForm(address_);
    if (form == HostForm::Invalid) {
        if (error)
            *error = "invalid host \"" + address_ + "\" (an IPv4 or IPv6 address, or a host name)";
        return false;
    }
    if (port_ < 0 || port_ > 65535) {
        if (error)
            *error = "invalid TCP port " + std::to_string(port_) + " (0 to 65535)";
        return false;
    }
    // A new attempt replaces whatever the socket was doing.
    socket_.abort();
    const QString host = QString::fromStdString(canonicalHost(address_));
    if (form == HostForm::Name)
        socket_.connectToHost(host, quint16(port_)); // looked up on Qt's own thread, then tried in turn
    else
        socket_.connectToHost(QHostAddress(host), quint16(port_));
    return true;
}

void QtClientSocket::close() {
    // abort() drops the connection and queued output at once; disconnectFromHost()
    // would linger until the output had gone.
    socket_.abort();
}

void QtClientSocket::sendText(std::string_view text) {
    if (active() && !text.empty())
        socket_.write(text.data(), qint64(text.size()));
}

int QtClientSocket::sendBuf(const char* data, int count) {
    if (!active() || count <= 0 || data == nullptr)
        return 0; // closed: never -1, or a sender would retry for ever
    if (socket_.bytesToWrite() >= kSendQueueLimit)
        return -1;
    const qint64 written = socket_.write(data, count);
    return written < 0 ? 0 : int(written);
}

// Qt's write buffer plus the kernel's send queue (bytes not yet acknowledged by the peer).
int QtClientSocket::unsentBytes() {
    qint64 unsent = socket_.bytesToWrite();
    const qintptr fd = socket_.socketDescriptor();
    int queued = 0;
    if (fd >= 0 && ::ioctl(int(fd), SIOCOUTQ, &queued) == 0 && queued > 0)
        unsent += queued;
    return int(std::min<qint64>(unsent, INT_MAX));
}

int QtClientSocket::receiveLength() {
    return int(std::min<qint64>(socket_.bytesAvailable(), INT_MAX));
}

int QtClientSocket::receiveBuf(char* buffer, int count) {
    if (count <= 0 || buffer == nullptr)
        return 0;
    const qint64 got = socket_.read(buffer, count);
    return got < 0 ? 0 : int(got);
}

void QtClientSocket::handleRead() {
    const qint64 before = socket_.bytesAvailable();
    if (onRead)
        onRead();
    // Qt signals readyRead only for new data. A handler that took part of the data
    // (it takes no more than fits) gets another read event for the rest, as a
    // socket notification would do; one that took nothing is not called in a loop.
    const qint64 after = socket_.bytesAvailable();
    if (after > 0 && after < before && !readAgainQueued_) {
        readAgainQueued_ = true;
        QMetaObject::invokeMethod(
            &socket_,
            [this] {
                readAgainQueued_ = false;
                if (socket_.bytesAvailable() > 0)
                    handleRead();
            },
            Qt::QueuedConnection);
    }
}

void QtClientSocket::handleError(QAbstractSocket::SocketError error) {
    int code = errorCode(error);
    if (onError)
        onError(code);
    if (code != 0)
        qWarning("zarvex: socket error %d left unhandled: %s", code, qPrintable(socket_.errorString()));
}

} // namespace zarvex
