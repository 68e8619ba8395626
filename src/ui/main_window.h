#pragma once
// The main window, the operator's console: the script button, the RS-232 group with its
// line lights and port labels, the terminal, the status line and the menus.
// The window holds no loader logic: its menu entries and buttons call the logic parts
// through the hooks that the composition root fills in. MainPresenter sets its state from
// the loader's events; the link writes to its terminal, the settings file sets its look.

#include "app/loader/link_views.h"
#include "app/settings/window_settings.h"
#include "link/link_state.h"
#include "platform/system_ports.h"
#include "ui/presented_views.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QActionGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;

namespace zarvex {

class ClientSocket;
class SerialPortsWatch;
class Operator;
class SerialPort;
class LineLight;
class LineLights;
class TerminalView;
class Timer;

// The logic objects the window's own handlers work on.
struct MainWindowParts {
    LinkState& state;
    SerialPort& port;     // the terminal sends keys to it and shows what it receives
    ClientSocket& socket; // typed keys go out here while it is active
    Timer& keepAlive;     // switched off by the first keystroke
    Operator& op;         // the font dialog
};

// What the menu entries and buttons run; an empty hook does nothing.
struct MainWindowHooks {
    std::function<void()> firstShown;                 // the start-up sequence
    std::function<bool()> mayClose;                   // true lets the window close
    std::function<void()> pickScript;                 // the script button
    std::function<void()> sendFile;                   // Communication > Send File
    std::function<void()> upload;                     // the hidden Upload button
    std::function<void()> selectNoPort;               // COM Port > None
    std::function<void(int port)> selectPort;         // COM Port > COM1 ... COM16
    std::function<void()> searchAllPorts;             // COM Port > Search
    std::function<void(int baud)> selectBaud;         // Baud > 1200 ... 115200
    std::function<void()> showConnectDialog;          // Ethernet > Connect
    std::function<void()> disconnect;                 // Ethernet > Disconnect
    std::function<void(bool checked)> usePortToggled; // the Use COM box
    std::function<void()> timingTest;                 // the hidden timing test's button
    std::function<void()> stop;                       // the Stop button and Esc
    std::function<bool()> uploading;                  // true while an image transfer runs
    std::function<void()> otherPort;                  // COM Port > Other port...
    std::function<void()> showRuns;                   // Runs: the window of recorded runs
    std::function<void()> showSession;                // the Session entry of the menu bar
};

class MainWindow : public QMainWindow, public MainWindowView, public WindowSettings {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 526;
    static constexpr int kDesignClientHeight = 425;
    static constexpr int kHiddenTerminalClientHeight = 139;
    static constexpr int kShownTerminalClientHeight = 420;
    static constexpr int kStatusBarHeight = 19;
    // The status line while typed keys are held back from an image transfer.
    static constexpr const char* kTypingHeldStatus = "Typing is not sent while an image is uploading.";

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Hands in the logic objects; the terminal and the lights start following the port.
    void connectLogic(const MainWindowParts& parts);
    MainWindowHooks hooks;

    // --- MainWindowView ---
    void showStatus(const std::string& text) override;
    void setScriptButtonsEnabled(bool on) override;
    void setConfigMenuVisible(bool on) override;
    void setEthernetMenuVisible(bool on) override;
    void setConfigMenuEnabled(bool on) override;
    void setEthernetMenuEnabled(bool on) override;
    void setConnectEntryEnabled(bool on) override;
    void setEthernetChecked(bool on) override;
    void setComNumberLabel(const std::string& text) override;
    void setComBaudLabel(const std::string& text) override;
    void setUsePortEnabled(bool on) override;
    void setLightsMonitoring(bool on) override;
    void setBusyCursor(bool busy) override;
    void setWindowEnabled(bool on) override { setEnabled(on); }
    void hideWindow() override { hide(); }

    // --- WindowSettings ---
    // Terminal > Visible: shrinks the window to hide the terminal, or brings it back.
    void toggleTerminalVisible() override;
    void setTerminalBackground(int colour) override;
    void setTerminalTextColor(int colour) override;
    void setScriptDialogDir(const std::string& dir) override { scriptDialogDir_ = dir; }

    // --- the terminal ---
    void terminalWrite(std::string_view bytes);
    void terminalClear();
    void terminalSetEnabled(bool on);
    // A disabled or hidden terminal does not take the keyboard; that is not an error.
    void terminalFocus();
    // The terminal as the link sees it.
    Terminal& linkTerminal() { return linkTerminal_; }

    // --- for start-up, the logic parts and the tests ---
    bool scriptButtonsEnabled() const { return buttonsOn_; }
    bool connectEntryEnabled() const;
    std::string comNumberLabel() const;
    void setVersionText(const QString& text);
    // The Stop button (and Esc) is on view while a script or a file send runs.
    void setStopVisible(bool on);
    int clientHeight() const { return clientHeight_; }
    const std::string& scriptDialogDir() const { return scriptDialogDir_; }
    QString statusText() const;
    // The hidden timing test's count box and its two time labels.
    QString timingCountText() const;
    void setTimingTimes(const QString& start, const QString& end);
    TerminalView& terminal() { return *terminal_; }
    LineLights& lineLights() { return *lineLights_; }

    // --- the serial devices (main_window_ports.cpp) ---
    // Follows the devices `listPorts` gives: lists them now and every two seconds after,
    // and redraws the COM entries' tooltips and marks and the device label when they change.
    void watchSerialPorts(PortLister listPorts);
    SerialPortsWatch* serialPortsWatch() const { return portsWatch_; }
    // Each COM entry's tooltip names its device, with the adapter's product and serial
    // number where known; an absent device is marked. The captions stay "COM1" to "COM16".
    void showSerialPorts(const std::vector<PortFacts>& ports);
    // The port in use when it is not a serial device the window can name itself (a TCP
    // endpoint or the simulated unit); empty: the serial port's device, or nothing.
    void setOtherPortText(const std::string& text);
    // Names the device in use beside the RS-232 group, from the port's state now.
    void refreshDeviceLabel();
    QString deviceLabelText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class ColourTarget { Background, Text };

    class LinkTerminal : public Terminal {
    public:
        explicit LinkTerminal(MainWindow& window) : window_(window) {}
        void write(std::string_view bytes) override { window_.terminalWrite(bytes); }
        void clear() override { window_.terminalClear(); }
        void setEnabled(bool on) override { window_.terminalSetEnabled(on); }
        void focus() override { window_.terminalFocus(); }

    private:
        MainWindow& window_;
    };

    void buildControls();
    void buildHeading();
    void buildScriptButtons();
    void buildStatusBar();
    void buildRs232Group();
    void buildDeviceLabel();
    void buildHiddenControls();
    void buildMenus();
    void buildCommunicationMenu(QMenu* communication);
    void buildComPortMenu(QMenu* comPort);
    void buildBaudMenu(QMenu* baud);
    void buildTerminalMenu(QMenu* terminal);
    void buildColourMenu(QMenu* menu, ColourTarget target);
    void setClientHeight(int height);
    void layoutPortLabels();
    void markBaud(const QString& baud);

    // One handler for each table of menu entries: the entry carries its number (port,
    // rate or colour) in its data.
    void onComEntry(QAction* entry);
    void onBaudEntry(QAction* entry);
    void onColourEntry(ColourTarget target, QAction* entry);
    void chooseTerminalFont();
    // A click on the version label shows or hides Communication > Send File.
    void toggleSendFileEntry();
    // A key typed into the terminal, before the terminal sends it to the serial port;
    // setting it to 0 keeps the terminal from sending it. During an image transfer every
    // key is held back: between the image's bytes it would corrupt the image.
    void onTerminalKey(char& key);
    void keepAliveOff();
    void sendKeyOverEthernet(char key);
    void watchSerialPort();

    std::unique_ptr<MainWindowParts> parts_;
    LinkTerminal linkTerminal_{*this};
    int clientHeight_ = kDesignClientHeight;
    bool buttonsOn_ = true;
    bool busy_ = false;
    bool shownOnce_ = false;
    std::string scriptDialogDir_ = "..";
    int portLabelsStart_ = 0;

    QWidget* client_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QPushButton* scriptButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QAction* stopAction_ = nullptr;
    QGroupBox* rs232Group_ = nullptr;
    LineLight* ctsLight_ = nullptr;
    LineLight* dcdLight_ = nullptr;
    LineLight* rxdLight_ = nullptr;
    LineLight* txdLight_ = nullptr;
    LineLights* lineLights_ = nullptr;
    QLabel* comCaption_ = nullptr;
    QLabel* comPortLabel_ = nullptr;
    QLabel* baudCaption_ = nullptr;
    QLabel* baudRateLabel_ = nullptr;
    QCheckBox* usePortCheckBox_ = nullptr;
    QCheckBox* ethernetCheckBox_ = nullptr;
    QLabel* deviceLabel_ = nullptr; // the device in use, beside the RS-232 group
    QString deviceText_;            // what it names, whole
    std::string otherPortText_;
    std::vector<PortFacts> serialPorts_;
    SerialPortsWatch* portsWatch_ = nullptr;
    TerminalView* terminal_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QPushButton* uploadButton_ = nullptr;
    // The hidden timing test: a command, a count, a button and the start and end times.
    QLineEdit* timingCommandEdit_ = nullptr;
    QLineEdit* timingCountEdit_ = nullptr;
    QPushButton* timingTestButton_ = nullptr;
    QLabel* timingStartLabel_ = nullptr;
    QLabel* timingEndLabel_ = nullptr;

    QMenu* rs232ConfigMenu_ = nullptr;
    QMenu* ethernetMenu_ = nullptr;
    QAction* connectAction_ = nullptr;
    QAction* sendFileAction_ = nullptr;
    QAction* terminalVisibleAction_ = nullptr;
    QActionGroup* baudRadioActions_ = nullptr;
};

} // namespace zarvex
