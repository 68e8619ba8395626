/*
 * Draws each lamp as a small outlined circle and drives the four lamps from an attached port.
 * While monitoring is on, a poll timer re-reads CTS and DCD; RXD and TXD light on each flash, and
 * a single-shot timer, restarted by every later flash, turns them off after the flash interval.
 */
#include "ui/line_lights.h"

#include "platform/serial_port.h"

#include <QPainter>

namespace zarvex {

const QColor LineLight::kLitColor = QColor(0, 255, 0);
const QColor LineLight::kNotLitColor = QColor(0, 72, 0);

LineLight::LineLight(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
}

void LineLight::setLit(bool lit) {
    // Repaints only on a change, so each poll tick can set an unchanged state without redrawing.
    if (lit == lit_)
        return;
    lit_ = lit;
    update();
}

void LineLight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(64, 64, 64));
    painter.setBrush(lit_ ? kLitColor : kNotLitColor);
    // Inset by half a pixel so the antialiased outline is not clipped at the widget's edge.
    painter.drawEllipse(QRectF(0.5, 0.5, kSize - 1.0, kSize - 1.0));
}

LineLights::LineLights(LineLight& cts, LineLight& dcd, LineLight& rxd, LineLight& txd, QObject* parent)
    : QObject(parent), cts_(cts), dcd_(dcd), rxd_(rxd), txd_(txd) {
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, [this] { refresh(); });
    for (QTimer* off : {&rxdOff_, &txdOff_}) {
        off->setSingleShot(true);
        off->setInterval(kFlashMs);
    }
    connect(&rxdOff_, &QTimer::timeout, this, [this] { rxd_.setLit(false); });
    connect(&txdOff_, &QTimer::timeout, this, [this] { txd_.setLit(false); });
}

void LineLights::setMonitoring(bool on) {
    monitoring_ = on;
    if (on) {
        poll_.start();
    } else {
        poll_.stop();
        rxdOff_.stop();
        txdOff_.stop();
        rxd_.setLit(false);
        txd_.setLit(false);
    }
    // Runs on both switches, so CTS and DCD follow the new state at once instead of at the next
    // poll.
    refresh();
}

void LineLights::refresh() {
    // A missing or closed port is treated like monitoring off: the lamps take a default ModemLines
    // instead of reading the port.
    const bool watching = monitoring_ && port_ && port_->isOpen();
    const ModemLines lines = watching ? port_->modemLines() : ModemLines{};
    cts_.setLit(lines.known && lines.cts);
    dcd_.setLit(lines.known && lines.dcd);
}

void LineLights::flash(LineLight& light, QTimer& off) {
    // Traffic while monitoring is off lights nothing.
    if (!monitoring_)
        return;
    light.setLit(true);
    off.start();
}

} // namespace zarvex
