#pragma once
// The port check window (captioned "Information"): a small notice that stays on top
// while a serial port is checked for the unit. No buttons, no close box; the port check
// shows and hides it.

#include "ui/presented_views.h"

#include <QWidget>

class QLabel;

namespace zarvex {

class Clock;

class PortCheckWindow : public QWidget, public PortCheckView {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 472;
    static constexpr int kClientHeight = 52;
    static constexpr const char* kDesignCaption = "Information";
    static constexpr const char* kDesignText = "Checking COM Ports Please wait....";

    // The clock pumps events when the window shows; without one the window shows
    // without painting until the caller next pumps.
    explicit PortCheckWindow(Clock* clock = nullptr, QWidget* parent = nullptr);
    void setClock(Clock& clock) { clock_ = &clock; }

    // The brand of the configuration replaces the designed caption.
    void setCaption(const QString& caption);
    QString noticeText() const;

    void showNotice(const std::string& text) override;
    void hideNotice() override;

protected:
    // The caller goes straight on with a blocking port check, so the window pumps the
    // clock here to get painted first.
    void showEvent(QShowEvent* event) override;

private:
    void centreOnScreen();

    Clock* clock_ = nullptr;
    QLabel* noticeLabel_ = nullptr;
};

} // namespace zarvex
