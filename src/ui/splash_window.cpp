/*
 * Shows a frameless, always-on-top splash with one of two resource pictures, each in a label that
 * fills the window. applyBrand shows the brand's picture at the brand's size, centres the window
 * on the primary screen, and keeps it up for kSplashMinimumMs while letting messages through so it
 * paints. A mouse release on the Kavrin picture hides the window. applyBrandCaption sets a
 * window's title from a brand caption.
 */
#include "ui/splash_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

namespace zarvex {

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("splashWindow");
    resize(kDesignWidth, kDesignHeight);
    kavrinPicture_ = addPicture("kavrinPicture", kKavrinPath);
    // Only this picture gets the filter, so only a click on it hides the splash.
    kavrinPicture_->installEventFilter(this);
    tressikPicture_ = addPicture("tressikPicture", kTressikPath);
}

// A picture that cannot be loaded leaves its label empty: the splash is decoration and
// must never keep the program from starting.
QLabel* SplashWindow::addPicture(const char* name, const char* path) {
    auto* picture = new QLabel(this);
    picture->setObjectName(name);
    picture->setPixmap(QPixmap(QString::fromLatin1(path)));
    picture->setGeometry(rect());
    return picture;
}

void SplashWindow::applyBrand(const Brand& brand, Clock& clock) {
    // A brand with no picture returns without showing the window or waiting.
    if (brand.splash == SplashPicture::None)
        return;
    const bool kavrin = brand.splash == SplashPicture::Kavrin;
    kavrinPicture_->setVisible(kavrin);
    tressikPicture_->setVisible(!kavrin);
    resize(brand.splashWidth, brand.splashHeight);
    // Both labels follow the new size so the visible one fills the window.
    kavrinPicture_->setGeometry(rect());
    tressikPicture_->setGeometry(rect());
    centreOnScreen();
    show();
    // Lets the window paint before the wait, and handles what arrived during it afterwards.
    clock.processMessages();
    clock.sleep(kSplashMinimumMs);
    clock.processMessages();
}

void SplashWindow::centreOnScreen() {
    // With no primary screen the window stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// A click on the brand 0 picture hides the splash at once.
bool SplashWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == kavrinPicture_ && event->type() == QEvent::MouseButtonRelease)
        hide();
    // Passes the event on, so hiding does not consume the click.
    return QWidget::eventFilter(watched, event);
}

void applyBrandCaption(QWidget* window, const std::optional<std::string>& caption) {
    // Does nothing for a null window or an absent caption.
    if (window && caption)
        window->setWindowTitle(QString::fromStdString(*caption));
}

} // namespace zarvex
