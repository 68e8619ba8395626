#pragma once
// The operator's terminal as the link sees it: where the unit's output over Ethernet is
// shown (a serial port feeds its terminal itself), cleared when a new link starts, held
// while an image goes out. The window's terminal implements it, the headless run prints.

#include <string_view>

namespace zarvex {

class Terminal {
public:
    virtual ~Terminal() = default;
    virtual void write(std::string_view bytes) = 0;
    virtual void clear() = 0;
    virtual void setEnabled(bool on) = 0;
    // Gives the terminal the keyboard; a disabled or hidden terminal does not take it.
    virtual void focus() = 0;
};

} // namespace zarvex
