#include "ui/port_check_window.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QScreen>

namespace zarvex {

PortCheckWindow::PortCheckWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("InfoForm");
    setWindowTitle(kDesignCaption);
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);

    Label1 = new QLabel(kDesignText, this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 16, 457, 25);
    Label1->setAlignment(Qt::AlignCenter);
    QFont bold = font;
    bold.setPixelSize(16);
    bold.setBold(true);
    Label1->setFont(bold);

    centreOnScreen();
    QCoreApplication::processEvents();
}

void PortCheckWindow::setCaption(const QString& caption) {
    setWindowTitle(caption);
}

QString PortCheckWindow::noticeText() const {
    return Label1->text();
}

void PortCheckWindow::showNotice(const std::string& text) {
    Label1->setText(QString::fromLocal8Bit(text.data(), qsizetype(text.size())));
    show();
}

void PortCheckWindow::hideNotice() {
    hide();
}

void PortCheckWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QCoreApplication::processEvents();
}

void PortCheckWindow::centreOnScreen() {
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

} // namespace zarvex
