#pragma once
// The windows of a windowed run: created in the order main window, progress window,
// Ethernet dialog, splash window, port check window, session window (with its log, which
// keeps what the unit sends from the start), with the message boxes and dialogs of the
// Qt operator. start() joins them to the loader's logic, with the presenter that
// shows its events on them, and lets the event loop show the main window, whose first show
// runs the start-up sequence.

#include "app/loader/view_set.h"
#include "ui/ethernet_dialog.h"
#include "ui/main_presenter.h"
#include "ui/main_window.h"
#include "ui/port_check_window.h"
#include "ui/progress_window.h"
#include "ui/qt_operator.h"
#include "ui/runs_window.h"
#include "ui/session_log.h"
#include "ui/session_window.h"
#include "ui/splash_window.h"

#include <memory>

namespace zarvex {

class EthernetLink;
class OtherPortOpener;
class PortDiscovery;
class ScriptSelection;
class Uploader;
class WindowRunRecorder;

// The main window's hooks that could disturb a run: typed keys are held back while an
// image transfer runs, and the menu entries that change the link (COM port, baud, None,
// Search, Ethernet connect and disconnect) are refused with a note while a script or a
// send runs, since closing the link under a run breaks it. `toLocalPort`, when given, runs
// before None, a COM entry or Search: they work on the computer's own serial port.
void wireRunGuardedHooks(MainWindowHooks& hooks, const Uploader& uploader, ScriptSelection& selection,
                         PortDiscovery& discovery, EthernetLink& ethernet,
                         std::function<void()> toLocalPort = {});

class WindowViewSet : public ViewSet {
public:
    WindowViewSet();
    ~WindowViewSet() override;

    ViewParts parts() override { return {main_.linkTerminal(), main_, progress_, ethernet_}; }
    Operator& op() override { return op_; }
    void offerOtherPorts(SwitchableSerialPort& port, QtSerialPort& local) override;
    void start(LoaderApp& app) override;
    void stop() override;

private:
    void applyBrand(Clock& clock);
    void wireMainWindow(LoaderApp& app);
    void wireMenus(LoaderApp& app);
    void wireRuns(LoaderApp& app);
    void wireOtherPort(LoaderApp& app);
    void chooseOtherPort(LoaderApp& app);

    QtOperator op_;
    MainWindow main_;
    ProgressWindow progress_;
    EthernetDialog ethernet_;
    SplashWindow splash_;
    PortCheckWindow portCheck_;
    std::unique_ptr<MainPresenter> presenter_;
    // Every script run of the window, recorded as `zarvex run` records its own, and the
    // window that lists them.
    std::unique_ptr<WindowRunRecorder> recorder_;
    std::unique_ptr<RunsWindow> runs_;
    // What the unit sent since the windows opened, and the window that shows it.
    SessionLog sessionLog_;
    SessionWindow session_{sessionLog_};
    SwitchableSerialPort* switchablePort_ = nullptr;
    QtSerialPort* localPort_ = nullptr;
    std::unique_ptr<OtherPortOpener> otherPort_;
    // The operator's script and file choice and the Ethernet link: logic the loader does
    // not own itself yet, kept here for the life of the run.
};

} // namespace zarvex
