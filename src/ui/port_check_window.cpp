/*
 * Builds a fixed-size, always-on-top notice window with one centred bold label, and centres the
 * window on its screen once, at construction. showNotice replaces the label text, decoding it with
 * the local 8-bit encoding, and shows the window. showEvent then pumps the clock so the notice is
 * painted before the caller's blocking port check.
 */
#include "ui/port_check_window.h"

#include "platform/clock.h"

#include <QFont>
#include <QLabel>
#include <QScreen>

namespace zarvex {

PortCheckWindow::PortCheckWindow(Clock* clock, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      clock_(clock) {
    setObjectName("portCheckWindow");
    setWindowTitle(kDesignCaption);
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);

    noticeLabel_ = new QLabel(kDesignText, this);
    noticeLabel_->setObjectName("noticeLabel");
    noticeLabel_->setGeometry(8, 16, 457, 25);
    noticeLabel_->setAlignment(Qt::AlignCenter);
    QFont bold = font;
    bold.setPixelSize(16);
    bold.setBold(true);
    noticeLabel_->setFont(bold);

    // Must run after setFixedSize, because the centring uses the window's own rect.
    centreOnScreen();
}

void PortCheckWindow::setCaption(const QString& caption) {
    setWindowTitle(caption);
}

QString PortCheckWindow::noticeText() const {
    return noticeLabel_->text();
}

void PortCheckWindow::showNotice(const std::string& text) {
    noticeLabel_->setText(QString::fromLocal8Bit(text.data(), qsizetype(text.size())));
    show();
}

void PortCheckWindow::hideNotice() {
    hide();
}

void PortCheckWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (clock_)
        clock_->processMessages();
}

void PortCheckWindow::centreOnScreen() {
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

} // namespace zarvex
