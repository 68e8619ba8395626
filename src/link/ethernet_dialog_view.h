#pragma once
// The Ethernet dialog as the Ethernet link and the port menus see it: the boxes the
// Connect operation reads, and the controls it switches while an attempt runs.

#include <string>

namespace zarvex {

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
