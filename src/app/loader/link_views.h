#pragma once
// The two views that show the links: the operator's terminal and the Ethernet dialog. The
// link never sees them; LinkPresenter fills them from the loader's events, and the dialog's
// boxes answer the link's question for an endpoint (endpointFromBoxes).

#include <string>
#include <string_view>

namespace zarvex {

// Where what the unit sends is shown: cleared when a new link starts, given the keyboard
// when a TCP link comes up. The main window's terminal implements it, the headless run prints.
class Terminal {
public:
    virtual ~Terminal() = default;
    virtual void write(std::string_view bytes) = 0;
    virtual void clear() = 0;
    virtual void setEnabled(bool on) = 0;
    // Gives the terminal the keyboard; a disabled or hidden terminal does not take it.
    virtual void focus() = 0;
};

// The Ethernet dialog: its address and port boxes, and the controls a connect attempt holds.
class EthernetDialogView {
public:
    virtual ~EthernetDialogView() = default;
    virtual std::string addressBox(int i) const = 0; // i = 0..3
    virtual void setAddressBox(int i, const std::string& text) = 0;
    virtual std::string portBox() const = 0;
    virtual void setPortBox(const std::string& text) = 0;
    virtual void setControlsEnabled(bool on) = 0; // Connect button, port and address boxes
    virtual void focusPortBox() = 0;
    virtual void focusAddressBox(int i) = 0;
    virtual bool isDialogVisible() const = 0;
    virtual void showDialog() = 0;
    virtual void hideDialog() = 0;
    virtual void setDialogStatus(const std::string& text) = 0;
};

} // namespace zarvex
