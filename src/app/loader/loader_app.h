#pragma once
// The composition root: owns every logic part of the loader and wires them to each
// other, to the platform objects and to the views. The windowed and the headless run
// build it the same way and differ only in the views and the operator they hand in.

#include "app/loader/link_presenter.h"
#include "app/loader/script_selection.h"
#include "app/loader/startup.h"
#include "app/settings/startup_settings.h"
#include "app/settings/window_settings.h"
#include "link/ethernet_link.h"
#include "link/link.h"
#include "link/port_discovery.h"
#include "script/load_commands.h"
#include "script/script_engine.h"
#include "upload/progress.h"
#include "upload/uploader.h"

#include <functional>

namespace zarvex {

struct PlatformParts {
    Clock& clock;
    SerialPort& port;
    ClientSocket& socket;
    Operator& op;
};

// The views the loader builds on: the settings write to the window, the upload steps the
// progress window; the terminal and the Ethernet dialog follow the loader's events through
// its LinkPresenter, as the other windows follow them through the window's presenter.
struct ViewParts {
    Terminal& terminal;
    WindowSettings& window;
    ProgressDisplay& progress;
    EthernetDialogView& ethernet;
};

class LoaderApp {
public:
    // Ends the process with the given status; in a real run it does not return.
    using ExitProcess = std::function<void(int status)>;

    LoaderApp(const PlatformParts& platform, const ViewParts& views, ExitProcess exitProcess);
    LoaderApp(const LoaderApp&) = delete;
    LoaderApp& operator=(const LoaderApp&) = delete;

    // Closes both links, so that the serial port's lock goes with the process, and ends it.
    void endProcess(int status);

    EventBus events;
    StopToken stop;
    Waiter wait;
    LinkState linkState;
    ScriptState scriptState;
    ImageRecord image;
    UploadSettings uploadSettings;
    StartupSettings startupSettings;
    LinkContext ctx;
    Progress progress;
    Link link;
    EthernetLink ethernet;
    Uploader uploader;
    LoadCommands loads;
    ScriptEngine engine;
    ScriptSelection selection;
    PortDiscovery discovery;
    Startup startup;
    LinkPresenter linkViews;

private:
    ExitProcess exitProcess_;
};

} // namespace zarvex
