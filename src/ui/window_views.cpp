/*
 * Joins the windowed views to the loader's logic. start() applies branding and builds the
 * presenter, then follows events into the session log. It then wires the main window's hooks, the
 * menus, run recording and the other-port choice, and leaves the main window's show to the event
 * loop. stop() resets the recorder, presenter and other-port opener in that order and stops
 * following the log. Menu hooks that change the link pass through unlessBusy, so they are refused
 * while a run is under way.
 */
#include "ui/window_views.h"

#include "app/loader/branding.h"
#include "app/loader/other_port.h"
#include "app/loader/script_selection.h"
#include "app/record/window_run_recorder.h"
#include "link/ethernet_link.h"
#include "link/port_discovery.h"
#include "platform/com_map.h"
#include "platform/system_ports.h"
#include "ui/findings_dialog.h"
#include "ui/other_port_dialog.h"
#include "ui/serial_ports_watch.h"
#include "upload/uploader.h"

#include <QTimer>

namespace zarvex {

namespace {

// `action`, unless a run is under way: then only the busy note shows.
template <typename Action> auto unlessBusy(ScriptSelection& selection, Action action) {
    // The action is moved into the closure and its arguments passed on, so one wrapper serves
    // hooks with no argument (None, Search) or an int (port, baud). selection is held by reference
    // and must outlive the hook.
    return [&selection, action = std::move(action)](auto... args) {
        if (!selection.refuseWhileBusy())
            action(args...);
    };
}

} // namespace

void wireRunGuardedHooks(MainWindowHooks& hooks, const Uploader& uploader, ScriptSelection& selection,
                         PortDiscovery& discovery, EthernetLink& ethernet,
                         std::function<void()> toLocalPort) {
    // Wrapping a possibly empty toLocalPort lets each hook call local() without a check.
    const auto local = [toLocalPort] {
        if (toLocalPort)
            toLocalPort();
    };
    // Left unguarded: it only reports whether an upload is in progress.
    hooks.uploading = [&uploader] { return uploader.inProgress(); };
    hooks.selectNoPort = unlessBusy(selection, [&discovery, local] {
        local();
        discovery.selectNoPort();
    });
    hooks.selectPort = unlessBusy(selection, [&discovery, local](int port) {
        local();
        discovery.selectPort(port);
    });
    hooks.searchAllPorts = unlessBusy(selection, [&discovery, local] {
        local();
        discovery.searchAllPorts();
    });
    // Baud skips local(): it changes the rate of the port in use, not which port is used.
    hooks.selectBaud = unlessBusy(selection, [&discovery](int baud) { discovery.selectBaud(baud); });
    // The dialog's Connect goes to its own boxes again, not to an endpoint chosen as another port.
    hooks.showConnectDialog = unlessBusy(selection, [&ethernet] {
        ethernet.forgetEndpoint();
        ethernet.offerConnect();
    });
    hooks.disconnect = unlessBusy(selection, [&ethernet] { ethernet.disconnect(); });
}

WindowViewSet::WindowViewSet() = default;
WindowViewSet::~WindowViewSet() = default;

void WindowViewSet::offerOtherPorts(SwitchableSerialPort& port, QtSerialPort& local) {
    switchablePort_ = &port;
    localPort_ = &local;
}

void WindowViewSet::stop() {
    recorder_.reset(); // a run still under way is recorded as interrupted
    presenter_.reset();
    otherPort_.reset();
    sessionLog_.unfollow();
}

void WindowViewSet::start(LoaderApp& app) {
    applyBrand(app.wait.clock());
    // portCheck_ gets its clock before the presenter that takes it is built.
    portCheck_.setClock(app.wait.clock());
    presenter_ = std::make_unique<MainPresenter>(app.events, main_, portCheck_);
    sessionLog_.follow(app.events);
    ethernet_.attach(app.ethernet);
    progress_.connectCancel(app.progress);
    wireMainWindow(app);
    wireMenus(app);
    wireRuns(app);
    wireOtherPort(app);
    // The event loop shows the main window; its first show runs the start-up sequence.
    QTimer::singleShot(0, &main_, [this] { main_.show(); });
}

void WindowViewSet::applyBrand(Clock& clock) {
    const Brand brand = readBrand();
    applyBrandCaption(&main_, brand.mainCaption);
    applyBrandCaption(&progress_, brand.progressCaption);
    applyBrandCaption(&ethernet_, brand.ethernetCaption);
    applyBrandCaption(&portCheck_, brand.infoCaption);
    splash_.applyBrand(brand, clock);
}

void WindowViewSet::wireMainWindow(LoaderApp& app) {
    main_.connectLogic({app.linkState, app.ctx.port, app.ctx.socket, app.link.keepAliveTimer(), op_});
    MainWindowHooks& h = main_.hooks;
    h.firstShown = [&app] { app.startup.start(); };
    h.mayClose = [&app] { return app.startup.confirmClose(); };
    h.upload = [&app] { app.uploader.upload(false); };
    h.stop = [&app] { app.progress.cancel(); };
    h.pickScript = [&app] { app.selection.pickAndRunScript(); };
    h.sendFile = [&app] { app.selection.pickAndSendFile(); };
    h.showSession = [this] { session_.showAndRaise(); };
    app.selection.onRunningChanged = [this](bool running) { main_.setStopVisible(running); };
    app.startup.setVersionLabel = [this](const std::string& text) {
        main_.setVersionText(QString::fromStdString(text));
    };
    app.startup.hideSplash = [this] { splash_.hide(); };
}

// The recorder follows the loader's events; before the process ends (the window closed
// during a run) it writes the run under way as interrupted. A picked script is checked
// before it runs; automatic mode is not.
void WindowViewSet::wireRuns(LoaderApp& app) {
    // The runs window and the recorder take their place from the same environment settings, so the
    // list shows what the recorder writes.
    const WindowRunRecorder::Settings settings = WindowRunRecorder::settingsFromEnvironment();
    runs_ = std::make_unique<RunsWindow>(settings.root);
    recorder_ = std::make_unique<WindowRunRecorder>(app.ctx, settings);
    // Only a visible list is reloaded when a run is recorded.
    recorder_->onRecorded = [this](const std::string&) {
        if (runs_->isVisible())
            runs_->reload();
    };
    // The earlier endProcess is moved out and chained, so the interrupted run is written before
    // the process ends. recorder_ is checked because stop() may already have reset it.
    auto endProcess = std::move(app.startup.endProcess);
    app.startup.endProcess = [this, endProcess = std::move(endProcess)](int status) {
        if (recorder_)
            recorder_->interrupt(WindowRunRecorder::kWindowClosed);
        if (endProcess)
            endProcess(status);
    };
    main_.hooks.showRuns = [this] {
        runs_->show();
        runs_->raise();
        runs_->activateWindow();
    };
    app.selection.reviewFindings = [this](const std::vector<Finding>& findings, bool asks) {
        return reviewFindings(&main_, findings, asks);
    };
}

void WindowViewSet::wireMenus(LoaderApp& app) {
    MainWindowHooks& h = main_.hooks;
    PortDiscovery& discovery = app.discovery;
    // Before None, a COM entry or Search, this returns to the computer's own port and clears the
    // other-port text.
    wireRunGuardedHooks(h, app.uploader, app.selection, discovery, app.ethernet, [this] {
        if (otherPort_)
            otherPort_->useLocalPort();
        main_.setOtherPortText({});
    });
    h.usePortToggled = [&discovery](bool checked) { discovery.setComChecked(checked); };
    h.timingTest = [this, &discovery] {
        const auto times = discovery.runTimingTest(main_.timingCountText().toStdString());
        main_.setTimingTimes(QString::fromStdString(times.start), QString::fromStdString(times.end));
    };
}

void WindowViewSet::wireOtherPort(LoaderApp& app) {
    // The same lister feeds the main window's watch and, when offered, the other-port opener.
    const PortLister listPorts = [] { return listSerialPorts(false); };
    main_.watchSerialPorts(listPorts);
    // If offerOtherPorts was never called, the watch still runs but no other-port hook is set.
    if (!switchablePort_ || !localPort_)
        return;
    otherPort_ = std::make_unique<OtherPortOpener>(app, *switchablePort_, *localPort_, listPorts);
    main_.hooks.otherPort = [this, &app] { chooseOtherPort(app); };
}

// The dialog lists what the watch found, each device opened once to see whether another
// program holds it (not the one this window has open), again whenever the list changes.
void WindowViewSet::chooseOtherPort(LoaderApp& app) {
    // Checked again after the modal dialog: if a run starts while it is open, the choice is
    // dropped.
    if (app.selection.refuseWhileBusy())
        return;
    SerialPort& port = app.ctx.port;
    OtherPortDialog dialog(&main_);
    const auto list = [&] {
        // The port this window already has open is matched by canonical path, so it is shown as in
        // use without being opened again.
        const std::string inUse = port.isOpen() ? canonicalDevicePath(port.devicePath(port.comNumber())) : "";
        std::vector<PortFacts> ports = main_.serialPortsWatch()->ports();
        for (PortFacts& facts : ports)
            if (facts.device != inUse)
                checkPortBusy(facts);
        dialog.showPorts(ports, inUse);
    };
    list();
    // The list is redrawn whenever the watch changes while the dialog is open; the connection ends
    // when the dialog is destroyed.
    QObject::connect(main_.serialPortsWatch(), &SerialPortsWatch::changed, &dialog, list);
    dialog.setBaud(port.baud());
    if (dialog.exec() != QDialog::Accepted || app.selection.refuseWhileBusy())
        return;
    otherPort_->open(dialog.choice(), dialog.baud());
    main_.setOtherPortText(otherPort_->endpointText());
}

} // namespace zarvex
