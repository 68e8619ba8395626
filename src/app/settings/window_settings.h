#pragma once
// What the settings file sets on the main window: the terminal's look, whether it shows,
// and the folder the script dialog opens in (which script selection also sets). The
// window implements it; a run without a window has nothing to set.

#include <string>

namespace zarvex {

class WindowSettings {
public:
    virtual ~WindowSettings() = default;
    virtual void toggleTerminalVisible() = 0;         // the Terminal > Visible menu action
    virtual void setTerminalBackground(int item) = 0; // 0 Default, 1 Black, 2 Red, 3 Green, 4 Blue, 5 White
    virtual void setTerminalTextColor(int item) = 0;  // same numbering
    virtual void setScriptDialogDir(const std::string& dir) = 0;
};

// For a run without a window.
class NoWindowSettings : public WindowSettings {
public:
    void toggleTerminalVisible() override {}
    void setTerminalBackground(int) override {}
    void setTerminalTextColor(int) override {}
    void setScriptDialogDir(const std::string&) override {}
};

} // namespace zarvex
