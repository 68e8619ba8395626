// The main window's view of the serial devices: the COM entries' tooltips and marks, and
// the label beside the RS-232 group that names the device in use. What a COM number
// reaches is judged below (platform/com_ports.h), over the listing `zarvex ports` uses.

#include "ui/main_window.h"

#include "platform/com_map.h"
#include "platform/com_ports.h"
#include "platform/serial_port.h"
#include "ui/serial_ports_watch.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace zarvex {

namespace {

constexpr int kMarkSize = 12;
// Beside the RS-232 group, above the Ethernet box.
constexpr int kDeviceLabelX = 424;
constexpr int kDeviceLabelY = 70;
constexpr int kDeviceLabelWidth = 98;
constexpr int kDeviceLabelHeight = 14;

// A filled green dot: the device is there.
QIcon presentMark() {
    QPixmap pixmap(kMarkSize, kMarkSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 100, 0), 1));
    painter.setBrush(QColor(0, 170, 0));
    painter.drawEllipse(QRectF(1.5, 1.5, kMarkSize - 3, kMarkSize - 3));
    return QIcon(pixmap);
}

// A grey ring struck through: no such device now.
QIcon absentMark() {
    QPixmap pixmap(kMarkSize, kMarkSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(150, 150, 150), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1.5, 1.5, kMarkSize - 3, kMarkSize - 3));
    painter.drawLine(QPointF(3, kMarkSize - 3), QPointF(kMarkSize - 3, 3));
    return QIcon(pixmap);
}

QString localText(const std::string& text) {
    return QFile::decodeName(QByteArray::fromStdString(text));
}

} // namespace

void MainWindow::buildDeviceLabel() {
    deviceLabel_ = new QLabel(client_);
    deviceLabel_->setObjectName("deviceLabel");
    deviceLabel_->setGeometry(kDeviceLabelX, kDeviceLabelY, kDeviceLabelWidth, kDeviceLabelHeight);
}

void MainWindow::watchSerialPorts(PortLister listPorts) {
    delete portsWatch_;
    portsWatch_ = new SerialPortsWatch(std::move(listPorts), this);
    connect(portsWatch_, &SerialPortsWatch::changed, this, [this] {
        showSerialPorts(portsWatch_->ports());
        refreshDeviceLabel();
    });
    // The device in use may change without the list changing (a port opened or closed).
    connect(portsWatch_, &SerialPortsWatch::polled, this, &MainWindow::refreshDeviceLabel);
    if (!portsWatch_->poll())
        showSerialPorts({});
    portsWatch_->start();
}

void MainWindow::showSerialPorts(const std::vector<PortFacts>& ports) {
    serialPorts_ = ports;
    auto* comPort = findChild<QMenu*>("comPortMenu");
    if (!comPort)
        return;
    comPort->setToolTipsVisible(true);
    static const QIcon present = presentMark();
    static const QIcon absent = absentMark();
    for (int n = kFirstComPort; n <= kLastComPort; ++n) {
        auto* entry = findChild<QAction*>(QString("com%1Action").arg(n));
        if (!entry)
            continue;
        const ComPortState state = comPortState(n, ports);
        entry->setToolTip(localText(comPortTip(state)));
        entry->setIcon(state.present ? present : absent);
        entry->setProperty("devicePresent", state.present);
    }
}

void MainWindow::setOtherPortText(const std::string& text) {
    otherPortText_ = text;
    refreshDeviceLabel();
}

void MainWindow::refreshDeviceLabel() {
    QString text;
    if (parts_ && parts_->port.isOpen())
        text = localText(parts_->port.devicePath(parts_->port.comNumber()));
    else if (ethernetCheckBox_->isChecked())
        text = localText(otherPortText_);
    if (text == deviceText_)
        return;
    deviceText_ = text;
    const QFontMetrics metrics(deviceLabel_->font());
    deviceLabel_->setText(metrics.elidedText(text, Qt::ElideMiddle, kDeviceLabelWidth));
    deviceLabel_->setToolTip(text.isEmpty() ? QString() : "In use: " + text);
}

QString MainWindow::deviceLabelText() const {
    return deviceText_;
}

} // namespace zarvex
