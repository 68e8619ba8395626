#pragma once
// What the presenter drives of the windows: the main window's menus, labels, lights,
// buttons, cursor and status line, and the port check notice. Only MainPresenter calls
// these; the logic below publishes events and never sees a window.

#include <string>

namespace zarvex {

class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    // The status line; a single blank clears it.
    virtual void showStatus(const std::string& text) = 0;
    // The Upload and script-open buttons; enabling also gives the terminal the keyboard.
    virtual void setScriptButtonsEnabled(bool on) = 0;

    virtual void setConfigMenuVisible(bool on) = 0;   // "RS232 Config"
    virtual void setEthernetMenuVisible(bool on) = 0; // "Ethernet"
    virtual void setConfigMenuEnabled(bool on) = 0;
    virtual void setEthernetMenuEnabled(bool on) = 0;
    virtual void setConnectEntryEnabled(bool on) = 0;
    virtual void setEthernetChecked(bool on) = 0;
    virtual void setComNumberLabel(const std::string& text) = 0;
    virtual void setComBaudLabel(const std::string& text) = 0;
    virtual void setUsePortEnabled(bool on) = 0;
    virtual void setLightsMonitoring(bool on) = 0;
    virtual void setBusyCursor(bool busy) = 0;
    virtual void setWindowEnabled(bool on) = 0;
    virtual void hideWindow() = 0;
};

// The information window shown during a port check.
class PortCheckView {
public:
    virtual ~PortCheckView() = default;
    virtual void showNotice(const std::string& text) = 0;
    virtual void hideNotice() = 0;
};

} // namespace zarvex
