#pragma once
// "Other port...": the serial ports `zarvex ports` finds (device, COM number, by-id link,
// USB facts, whether busy) and a box that takes any port text `zarvex run --port` takes (a
// device path or link, usb:KEY=VALUE, tcp://HOST:PORT, rfc2217://HOST:PORT, sim), with the
// baud rate. A listed port fills the box when clicked and is taken when double-clicked.
// A text that is not a port, or names no port here, is refused with its reason in the
// dialog, which stays open; the dialog opens nothing itself.

#include "app/common/port_choice.h"
#include "platform/port_identity.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace zarvex {

class OtherPortDialog : public QDialog {
    Q_OBJECT

public:
    // The rates offered; any other whole number may be typed.
    static constexpr int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    static constexpr const char* kInUseText = "in use here";

    explicit OtherPortDialog(QWidget* parent = nullptr);

    // The ports listed; `inUse` (a device path) is the one this window has open.
    void showPorts(const std::vector<PortFacts>& ports, const std::string& inUse = {});
    void setPortText(const QString& text);
    void setBaud(int baud);

    // Why the port text and the rate cannot be taken; empty when they can.
    std::string problem();
    // After the dialog was accepted: the port and the rate chosen.
    const PortChoice& choice() const { return choice_; }
    int baud() const { return baud_; }
    QString errorText() const;

    void accept() override;

private:
    void choosePortRow();

    std::vector<PortFacts> ports_;
    PortChoice choice_;
    int baud_ = 0;
    QTreeWidget* portList_ = nullptr;
    QLineEdit* portEdit_ = nullptr;
    QComboBox* baudBox_ = nullptr;
    QLabel* errorLabel_ = nullptr;
};

} // namespace zarvex
