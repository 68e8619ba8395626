/*
 * Finds the unit on a serial port and tells the displays what came of it. probePort opens one port
 * and hands it to the link's probe, which leaves the awaited prompt at whichever prompt answered;
 * a find records the port as the last one reached and publishes its number and baud rate.
 * searchPorts runs probePort over the search range until one answers, and searchAllPorts falls
 * back to openConfiguredPort when none does. The "Use COM" state and searchPorts call each other:
 * setting it with the port closed starts a search, a successful search sets it again (a no-op),
 * and a failed one clears it and closes the port.
 */
#include "link/port_discovery.h"

#include "platform/decimal.h"

#include <QDateTime>

#include <exception>

namespace zarvex {

namespace {

std::string timeOfDay(const QDateTime& t) {
    return t.toString("HH:mm:ss.zzz").toStdString();
}

} // namespace

PortDiscovery::PortDiscovery(LinkContext& ctx, Link& link) : ctx_(ctx), link_(link) {}

int PortDiscovery::probePort(int n) {
    SerialPort& port = ctx_.port;
    if (!port.isPortAvailable(n))
        return kNoSuchPort;
    ctx_.publish(PortCheckEvent{true, "Checking COM Port " + std::to_string(n) + ", Baud " + baudText() +
                                          ". Please wait...."});
    // The pump lets the check event reach the display before the probe blocks.
    ctx_.wait.pump();

    // The open is tried only when the number could be set and the port is not already open; either
    // failing gives kCannotOpen.
    const bool opened = port.setComNumber(n) && (port.isOpen() || port.open(nullptr));
    int result = kCannotOpen;
    if (!opened) {
        ctx_.showInfo("Note: COM Port #" + std::to_string(n) +
                      " is not responding/being used by other applications.");
        port.close();
    } else {
        result = probeForPrompt(n) ? kFound : kNoAnswer;
    }
    if (result == kFound)
        reportFound();
    // The closing check event goes out on every path past the availability check, so a shown check
    // is always taken down.
    ctx_.publish(PortCheckEvent{false, {}});
    ctx_.wait.pump();
    return result;
}

// The unit may sit at either prompt; the awaited prompt is left at the one that answered.
bool PortDiscovery::probeForPrompt(int n) {
    const ProbeResult result = link_.probe();
    // LinkFailed means the port went away under the probe; a port that stays open but silent gets
    // no note.
    if (result == ProbeResult::LinkFailed)
        ctx_.showInfo("Note: COM Port #" + std::to_string(n) + " is not responding.");
    return result == ProbeResult::Answered;
}

void PortDiscovery::reportFound() {
    LinkState& s = ctx_.state;
    ctx_.showStatus("Established communication on COM " + portNumberText());
    s.lastComPort = ctx_.port.comNumber();
    s.linkKind = LinkKind::Serial;
    ctx_.changeLinkStatus([this](LinkStatusEvent& shown) {
        shown.comPort = portNumberText();
        shown.baud = baudText();
        shown.serialFound = true;
    });
}

int PortDiscovery::searchPorts() {
    ctx_.setBusy(true);
    bool found = false;
    // The loop stops at the first kFound; kNoAnswer (0) and the negative results keep it going, so
    // an open but silent port is passed over.
    for (int n = kSearchFirstPort; n <= kSearchLastPort && !found; ++n)
        found = probePort(n) > 0;
    if (found)
        setComChecked(true);
    ctx_.setBusy(false);
    return found ? 1 : -1;
}

void PortDiscovery::openConfiguredPort() {
    SerialPort& port = ctx_.port;
    const int configured = ctx_.state.configuredComPort;
    // Zero means no port is configured, so nothing is opened.
    if (configured == 0) {
        ctx_.showStatus("Unable to open Hardware through COM ports. Select new COM port before proceeding");
        ctx_.setScriptReady(false);
        return;
    }
    ctx_.showStatus(
        "Error opening Hardware via COM ports. Select new COM port/check RS232 connection before proceeding");
    // An unavailable configured port leaves the current port number in place, and the open is
    // still tried on that one.
    if (port.isPortAvailable(configured))
        port.setComNumber(configured);
    bool opened = false;
    if (!port.isOpen()) {
        opened = port.open(nullptr);
        if (!opened)
            port.close();
    }
    ctx_.setScriptReady(false);
    ctx_.changeLinkStatus([this, opened](LinkStatusEvent& shown) {
        if (opened)
            shown.comPort = portNumberText();
        shown.serialWatched = false;
    });
}

void PortDiscovery::selectPort(int n) {
    ctx_.setBusy(true);
    ctx_.publish(LinkStepEvent{LinkStep::SerialChosen});
    ctx_.showStatus("Checking COM " + std::to_string(n) + ".... Please wait.... ");
    const int r = probePort(n);
    if (r > 0) {
        ctx_.showStatus("Established communication on COM " + std::to_string(n));
        ctx_.publish(LinkStepEvent{LinkStep::SerialAnswered});
        setComChecked(true);
        ctx_.changeLinkStatus([](LinkStatusEvent& shown) { shown.serialWatched = true; });
        ctx_.setScriptReady(true);
    } else {
        ctx_.showStatus("Unable to open Hardware thru COM ports. Select new COM port/check RS232 connection "
                        "before proceeding");
        ctx_.reportFailure(ErrorCode::NoUnit, "Error! Cannot establish communication using COM " +
                                                  std::to_string(n) + ". Please check RS232 connection");
        // An open port without an answer is still a link the operator may use.
        if (r == 0) {
            ctx_.changeLinkStatus([](LinkStatusEvent& shown) { shown.serialWatched = true; });
            ctx_.setScriptReady(true);
        } else {
            ctx_.setScriptReady(false);
        }
    }
    // A negative result (no such port, cannot open) shows "None"; a found or silent port shows its
    // number.
    ctx_.changeLinkStatus(
        [this, r](LinkStatusEvent& shown) { shown.comPort = r < 0 ? "None" : portNumberText(); });
    ctx_.setBusy(false);
}

void PortDiscovery::selectNoPort() {
    const int last = ctx_.state.lastComPort;
    ctx_.showStatus("Note: Last successful COM port used is: " + (last > 0 ? std::to_string(last) : "Never"));
    ctx_.port.close();
    ctx_.port.setComNumber(0);
    ctx_.changeLinkStatus([](LinkStatusEvent& shown) {
        shown.comPort = "None";
        shown.serialFound = false;
    });
    ctx_.setScriptReady(false);
    // The hook is optional and runs only when set.
    if (onClosed)
        onClosed();
    ctx_.setBusy(false);
}

void PortDiscovery::searchAllPorts() {
    if (searchPorts() == -1) {
        openConfiguredPort();
        return;
    }
    ctx_.changeLinkStatus([](LinkStatusEvent& shown) {
        shown.searchSettled = true;
        shown.serialWatched = true;
    });
    ctx_.setScriptReady(true);
}

void PortDiscovery::selectBaud(int baud) {
    ctx_.port.setBaud(baud);
    ctx_.changeLinkStatus([this](LinkStatusEvent& shown) { shown.baud = baudText(); });
}

void PortDiscovery::setComChecked(bool on) {
    // Ignoring an unchanged state ends the mutual calls: searchPorts setting the box that is
    // already set does not search again.
    if (on == comChecked_)
        return;
    comChecked_ = on;
    onUsePortToggled();
}

void PortDiscovery::onUsePortToggled() {
    SerialPort& port = ctx_.port;
    if (!comChecked_) {
        if (port.isOpen())
            port.close();
        return;
    }
    // An open port counts as usable without a search; otherwise a successful search sets the box
    // itself.
    if (port.isOpen() || searchPorts() != -1)
        return;
    setComChecked(false);
    ctx_.showError(
        "Unable to use Com Ports. Please make sure no one else is using the Hardware thru the Com Ports");
}

PortDiscovery::TimingTexts PortDiscovery::runTimingTest(const std::string& countText) {
    // The time of day at the start; the end adds what the loader's clock measured, so
    // the two texts differ by exactly the time the exchanges took.
    const QDateTime start = QDateTime::currentDateTime();
    const std::int64_t startMs = ctx_.wait.clock().nowMs();
    // A count of zero or less sends nothing, and the two times then nearly match.
    const long count = readDecimal(countText);
    const LinkState& s = ctx_.state;
    // A stop ends the loop early; the end time still covers only the exchanges that ran.
    for (long i = 0; i < count && !ctx_.stopRequested(); ++i)
        link_.sendAndAwaitPrompt("OTPM? 1\r", s.prompts.awaited, promptLimit(s.promptWait));
    // For example, a start at 12:00:00.000 and 2500 ms on the clock give 12:00:02.500.
    const QDateTime end = start.addMSecs(ctx_.wait.clock().nowMs() - startMs);
    return {timeOfDay(start), timeOfDay(end)};
}

} // namespace zarvex
