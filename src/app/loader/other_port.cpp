#include "app/loader/other_port.h"

#include "app/common/paths.h"
#include "platform/com_map.h"

namespace zarvex {

OtherPortOpener::OtherPortOpener(LoaderApp& app, SwitchableSerialPort& port, QtSerialPort& local,
                                 PortLister listPorts)
    : app_(app), port_(port), local_(local), listPorts_(std::move(listPorts)) {
    // The timer moves the simulated unit's bytes on only while one exists; openSim starts it and
    // dropOtherPorts stops it.
    QObject::connect(&simPump_, &QTimer::timeout, [this] {
        if (sim_)
            sim_->processCommunications();
    });
}

// The local port is put back before remote_ and sim_ are destroyed, so the loader's port no longer
// uses them once they are freed.
OtherPortOpener::~OtherPortOpener() {
    useLocalPort();
}

void OtherPortOpener::open(const PortChoice& choice, int baud) {
    if (baud > 0)
        app_.discovery.selectBaud(baud);
    // Cleared first so that a failed or non-TCP choice keeps no old endpoint; only openTcp sets it
    // again.
    endpointText_.clear();
    switch (choice.kind) {
    case PortChoice::Kind::Com:
        useLocalPort();
        app_.discovery.selectPort(choice.comNumber);
        return;
    case PortChoice::Kind::Tcp:
        openTcp(choice);
        return;
    case PortChoice::Kind::Device:
    case PortChoice::Kind::Usb:
        openLocalDevice(choice);
        return;
    case PortChoice::Kind::Rfc2217:
        openRemote(choice);
        return;
    case PortChoice::Kind::Sim:
        openSim(choice);
        return;
    }
}

void OtherPortOpener::useLocalPort() {
    if (!port_.usingLocal())
        port_.use(nullptr);
    dropOtherPorts();
}

void OtherPortOpener::dropOtherPorts() {
    simPump_.stop();
    sim_.reset();
    simClock_.reset();
    remote_.reset();
    app_.link.serialRecovery.locate = nullptr;
}

// The serial port closes as None closes it, so that the Ethernet link may be used.
void OtherPortOpener::closeSerial() {
    useLocalPort();
    port_.close();
    port_.setComNumber(0);
    app_.ctx.changeLinkStatus([](LinkStatusEvent& shown) {
        shown.comPort = "None";
        shown.serialFound = false;
        shown.serialWatched = false;
    });
}

void OtherPortOpener::openTcp(const PortChoice& choice) {
    closeSerial();
    endpointText_ = "tcp://" + choice.endpoint.text();
    app_.linkState.userDisconnected = false;
    app_.ethernet.connectTo(choice.endpoint);
}

void OtherPortOpener::openLocalDevice(const PortChoice& choice) {
    useLocalPort();
    std::string device;
    if (choice.kind == PortChoice::Kind::Usb) {
        // Without a lister the usb: port is looked for in an empty list.
        const PortPick pick = pickPort(choice.usb, listPorts_ ? listPorts_() : std::vector<PortFacts>{});
        if (pick.device.empty()) {
            app_.ctx.reportFailure(ErrorCode::NoUnit, "Error! " + pick.error);
            return;
        }
        device = pick.device;
        // A lost usb: port comes back as the device with the same facts, wherever it appears.
        app_.link.serialRecovery.locate = usbPortLocator(local_, listPorts_, choice.usb);
    } else {
        device = absolutePath(choice.device);
    }
    // The override is set only while the port is closed, and it is keyed by kDevicePathPort, the
    // COM number openAndProbe opens.
    port_.close();
    local_.setDeviceOverride(kDevicePathPort, device);
    openAndProbe(choice.kind == PortChoice::Kind::Usb ? choice.text + " (" + device + ")" : device);
}

void OtherPortOpener::openRemote(const PortChoice& choice) {
    useLocalPort();
    port_.close();
    remote_ = std::make_unique<Rfc2217Port>(app_.wait.clock());
    remote_->setAddress(choice.endpoint.host, choice.endpoint.port);
    port_.use(remote_.get());
    const std::string where = remote_->address();
    // A connection that drops is made again to the same address.
    app_.link.serialRecovery.locate = [where] { return where; };
    openAndProbe(where);
}

void OtherPortOpener::openSim(const PortChoice& choice) {
    useLocalPort();
    port_.close();
    const SimReading sim = readSimOptions(choice.simOptions);
    // Options that cannot be read open nothing and leave the local port, closed, behind the
    // loader's.
    if (!sim.options) {
        app_.ctx.showError("Error! " + choice.text + ": " + sim.error);
        return;
    }
    const SimOptions& options = *sim.options;
    // The window runs on the real clock: the simulated unit answers at the real pace.
    simClock_ = std::make_unique<SimClock>(true);
    sim_ = std::make_unique<SimSerialPort>(*simClock_, options.unit);
    port_.use(sim_.get());
    simPump_.start(kSimPumpInterval);
    openAndProbe(choice.text);
}

void OtherPortOpener::openAndProbe(const std::string& name) {
    LinkContext& ctx = app_.ctx;
    // Busy is set for the probe and cleared on both the failure and the success path.
    ctx.setBusy(true);
    ctx.showStatus("Checking " + name + ".... Please wait.... ");
    port_.setComNumber(kDevicePathPort);
    std::string error;
    // A port that will not open shows None and leaves scripts not ready, unlike an open port whose
    // probe goes unanswered.
    if (!port_.open(&error)) {
        ctx.showStatus("Unable to open " + name + ". Select another port before proceeding");
        ctx.changeLinkStatus([](LinkStatusEvent& shown) {
            shown.comPort = "None";
            shown.serialWatched = false;
            shown.serialFound = false;
        });
        ctx.setScriptReady(false);
        ctx.reportFailure(ErrorCode::NoUnit, "Error! Cannot open " + name + ": " + error);
        ctx.setBusy(false);
        return;
    }
    // Only an answered probe records the link for a script's reconnect; scripts become ready
    // either way, since the port is open.
    const bool found = app_.link.probe() == ProbeResult::Answered;
    // An open port without an answer is still a link the operator may use, as with a COM entry.
    ctx.changeLinkStatus([found, this](LinkStatusEvent& shown) {
        shown.comPort = kNoComNumber;
        shown.baud = std::to_string(port_.baud());
        shown.serialWatched = true;
        shown.serialFound = found;
    });
    if (found) {
        // As `zarvex run` notes a port without a COM number: a script's reconnect opens it again.
        app_.linkState.linkKind = LinkKind::Serial;
        app_.linkState.lastComPort = kDevicePathPort;
        ctx.showStatus("Established communication on " + name);
        ctx.publish(LinkStepEvent{LinkStep::SerialAnswered});
    } else {
        ctx.showStatus("Unable to reach the unit on " + name + ". Check the connection before proceeding");
        ctx.reportFailure(ErrorCode::NoUnit, "Error! Cannot establish communication using " + name +
                                                 ". Please check the connection");
    }
    ctx.setScriptReady(true);
    ctx.setBusy(false);
}

} // namespace zarvex
