// The presenter between the loader's events and its windows: state events in, the main
// window's menus, labels, lights, buttons, cursor and status line and the port check
// notice out, read from the real widgets.

#include "ui/line_lights.h"
#include "ui/main_presenter.h"
#include "ui/main_window.h"
#include "ui/port_check_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace zarvex;

namespace {

// What the operator sees of the state the presenter sets.
struct Shown {
    // Every default is what a fresh, shown window displays with nothing published, so each case's
    // expectation only has to change the fields the case touches.
    std::string status;
    bool scriptButtons = true;
    bool busyCursor = false;
    std::string comPort = "None";
    std::string baud = "38400";
    // Empty when no Baud menu entry is checked.
    std::string baudMarked = "38400"; // the mark in the Baud menu
    bool lights = false;
    bool usePort = true;
    bool configMenu = true; // enabled
    bool ethernetMenu = true;
    bool connectEntry = true;
    bool ethernetChecked = false;
    bool configShown = true; // visible
    bool ethernetShown = true;
    bool windowEnabled = true;
    bool windowHidden = false;
    // nullopt whenever the port check window is hidden.
    std::optional<std::string> notice; // the port check window, while it shows

    // The defaulted equality compares every field, so a case fails if the presenter changes
    // anything the case did not name.
    bool operator==(const Shown&) const = default;
};

// Lets gtest print both Shown values when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "{status '" << s.status << "', buttons " << s.scriptButtons << ", busy " << s.busyCursor
               << ", COM " << s.comPort << ", baud " << s.baud << " marked " << s.baudMarked << ", lights "
               << s.lights << ", use COM " << s.usePort << ", RS232 menu " << s.configMenu << "/"
               << s.configShown << ", Ethernet menu " << s.ethernetMenu << "/" << s.ethernetShown
               << ", connect " << s.connectEntry << ", Ethernet box " << s.ethernetChecked << ", window "
               << s.windowEnabled << (s.windowHidden ? " hidden" : " shown") << ", notice "
               << s.notice.value_or("(none)") << "}";
}

struct PresenterRig {
    MainWindow window;
    PortCheckWindow portCheck;
    EventBus events;
    // Declared after the window, the port check window and the bus, the presenter is built last
    // and destroyed first, while everything it refers to still exists.
    MainPresenter presenter{events, window, portCheck};

    // The window is shown because a child of a hidden window reports itself as not visible, which
    // would spoil the menu visibility reads.
    PresenterRig() { window.show(); }
    ~PresenterRig() {
        // Qt stacks override cursors, so popping until none is left keeps a busy case from leaving
        // a cursor for the next rig.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    template <class T> T* find(const char* name) { return window.findChild<T*>(name); }
    // A menu's enabled and visible states are read through its menuAction, the entry in the menu
    // bar.
    QAction* menu(const char* name) { return find<QMenu>(name)->menuAction(); }
    std::string text(const char* label) { return find<QLabel>(label)->text().toStdString(); }
    // Returns the first checked entry in the Baud menu, or an empty string if none is checked.
    std::string markedBaud() {
        for (QAction* entry : find<QMenu>("baudMenu")->actions())
            if (entry->isChecked())
                return entry->text().toStdString();
        return "";
    }

    Shown shown() {
        Shown s;
        s.status = window.statusText().toStdString();
        s.scriptButtons = find<QPushButton>("scriptButton")->isEnabled();
        // Any override cursor counts as busy.
        s.busyCursor = QApplication::overrideCursor() != nullptr;
        s.comPort = text("comPortLabel");
        s.baud = text("baudRateLabel");
        s.baudMarked = markedBaud();
        s.lights = window.lineLights().monitoring();
        s.usePort = find<QCheckBox>("usePortCheckBox")->isEnabled();
        s.configMenu = menu("rs232ConfigMenu")->isEnabled();
        s.ethernetMenu = menu("ethernetMenu")->isEnabled();
        s.connectEntry = find<QAction>("connectAction")->isEnabled();
        s.ethernetChecked = find<QCheckBox>("ethernetCheckBox")->isChecked();
        s.configShown = menu("rs232ConfigMenu")->isVisible();
        s.ethernetShown = menu("ethernetMenu")->isVisible();
        s.windowEnabled = window.isEnabled();
        s.windowHidden = !window.isVisible();
        if (portCheck.isVisible())
            s.notice = portCheck.noticeText().toStdString();
        return s;
    }
};

// A status as a working serial link gives it: found and watched, on the given port and rate.
LinkStatusEvent serialUnit(const char* port, const char* baud) {
    LinkStatusEvent s;
    s.comPort = port;
    s.baud = baud;
    s.serialFound = true;
    s.serialWatched = true;
    return s;
}

// A status with only the Ethernet link up and every other field left at its default.
LinkStatusEvent ethernetUp() {
    LinkStatusEvent s;
    s.ethernetConnected = true;
    return s;
}

struct Case {
    const char* name;
    std::vector<Event> events;
    Shown expected;
};

std::vector<Case> cases() {
    // Starts from the defaults and applies one change, so each expectation names only the fields
    // it moves.
    auto with = [](auto change) {
        Shown s;
        change(s);
        return s;
    };
    const std::string checking = "Checking COM Port 2, Baud 38400. Please wait....";
    LinkStatusEvent settled = serialUnit("2", "38400");
    // A unit found by a search: the expectation also turns the port checkbox off.
    settled.searchSettled = true;
    // The two transfers differ only in the last flag. An upload hides both menus, while the plain
    // send leaves them as they were.
    const TransferStartedEvent upload{4500, 3, "app.bin", false};
    const TransferStartedEvent rawSend{4500, 3, "app.bin", true};
    // A closed port: COM "None" and not found, but still at 19200, so the rate stays while the COM
    // label returns to None.
    LinkStatusEvent closedPort = serialUnit("None", "19200");
    closedPort.serialFound = false;
    return {
        {"nothing published", {}, Shown{}},
        {"a status text", {StatusEvent{"Waiting for prompt.."}}, with([](Shown& s) {
             s.status = "Waiting for prompt..";
         })},
        {"a blank status clears the line",
         {StatusEvent{"Reading script file. Please wait...."}, StatusEvent{" "}},
         with([](Shown& s) { s.status = " "; })},
        {"a script reads", {ScriptReadyEvent{false}}, with([](Shown& s) { s.scriptButtons = false; })},
        {"and has ended", {ScriptReadyEvent{false}, ScriptReadyEvent{true}}, Shown{}},
        {"a port search runs", {BusyEvent{true}}, with([](Shown& s) { s.busyCursor = true; })},
        {"busy twice is one cursor, gone at the first end",
         {BusyEvent{true}, BusyEvent{true}, BusyEvent{false}},
         Shown{}},
        {"a unit answers on COM 3 at 19200", {LinkStatusEvent(serialUnit("3", "19200"))}, with([](Shown& s) {
             s.comPort = "3";
             // 19200 is one of the Baud menu's entries, so it is marked as well as shown.
             s.baud = s.baudMarked = "19200";
             s.lights = true;
             // A serial unit being found disables the Ethernet menu.
             s.ethernetMenu = false;
         })},
        {"the port is closed again",
         {LinkStatusEvent(serialUnit("3", "19200")), LinkStatusEvent(closedPort)},
         with([](Shown& s) {
             s.baud = s.baudMarked = "19200";
             s.lights = true; // the lights go on watching the closed port
         })},
        {"a rate off the menu's marks", {LinkStatusEvent(serialUnit("1", "115200"))}, with([](Shown& s) {
             s.comPort = "1";
             s.baud = "115200";
             // 115200 is not a Baud menu entry, so the rate is shown but no entry is checked.
             s.baudMarked = "";
             s.lights = true;
             s.ethernetMenu = false;
         })},
        {"a search found the unit", {LinkStatusEvent(settled)}, with([](Shown& s) {
             s.comPort = "2";
             s.lights = true;
             s.usePort = false;
             s.ethernetMenu = false;
         })},
        {"Ethernet connected", {LinkStatusEvent(ethernetUp())}, with([](Shown& s) {
             // An Ethernet connection disables the RS-232 menu and the Connect entry, and it ticks
             // the Ethernet box.
             s.configMenu = false;
             s.connectEntry = false;
             s.ethernetChecked = true;
         })},
        {"and closed", {LinkStatusEvent(ethernetUp()), LinkStatusEvent{}}, Shown{}},
        // Qt takes a hidden menu as disabled too.
        {"an image goes out", {upload}, with([](Shown& s) {
             s.configShown = s.ethernetShown = s.configMenu = s.ethernetMenu = false;
         })},
        {"and is done", {upload, TransferEndedEvent{}}, Shown{}},
        {"a plain send leaves the menus", {rawSend}, Shown{}},
        {"and its end too", {rawSend, TransferEndedEvent{}}, Shown{}},
        {"a port check", {PortCheckEvent{true, checking}}, with([&](Shown& s) { s.notice = checking; })},
        {"and its end", {PortCheckEvent{true, checking}, PortCheckEvent{false, {}}}, Shown{}},
        // The window's buttons and menus are disabled with it.
        {"automatic mode runs its script", {AutomaticRunEvent{true}}, with([](Shown& s) {
             s.windowEnabled = s.scriptButtons = s.usePort = false;
             s.configMenu = s.ethernetMenu = false;
         })},
        {"and has ended", {AutomaticRunEvent{true}, AutomaticRunEvent{false}}, Shown{}},
        {"the loader ends", {EndingEvent{}}, with([](Shown& s) { s.windowHidden = true; })},
        {"events with nothing to show",
         {RxEvent{"2.06\r\n>"}, TxEvent{"VER"},
          MessageEvent{MessageLevel::Error, "Error! Communications lost."}, LoadProgressEvent{},
          LinkWaitingEvent{15}},
         Shown{}},
    };
}

TEST(MainPresenter, StateEventsSetTheWindows) {
    // Each case gets its own rig, so nothing carries over from one case to the next. The events
    // are published in order and then the whole Shown is compared.
    for (const Case& c : cases()) {
        PresenterRig rig;
        for (const Event& event : c.events)
            rig.events.publish(event);
        EXPECT_EQ(rig.shown(), c.expected) << c.name;
    }
}

// The link's status is published whole; a part that did not change is left as the window
// has it, so that a status with only the rate changed leaves the lights' polling alone.
TEST(MainPresenter, OnlyTheChangedPartOfTheLinkStatusIsSet) {
    PresenterRig rig;
    rig.window.setLightsMonitoring(true);
    rig.window.setComNumberLabel("7");
    // Only the rate differs from a default status. After the publish, the lights and the COM label
    // still hold what was set on the window directly, even though the event's own fields for them
    // hold defaults.
    LinkStatusEvent rate;
    rate.baud = "9600";
    rig.events.publish(rate);
    EXPECT_TRUE(rig.window.lineLights().monitoring());
    EXPECT_EQ(rig.window.comNumberLabel(), "7");
    EXPECT_EQ(rig.text("baudRateLabel"), "9600");
}

TEST(MainPresenter, StopsWithItsEnd) {
    MainWindow window;
    PortCheckWindow portCheck;
    EventBus events;
    // The optional lets the presenter be destroyed while the bus and the windows live on.
    std::optional<MainPresenter> presenter;
    presenter.emplace(events, window, portCheck);
    presenter.reset();
    events.publish(StatusEvent{"after the presenter"});
    // An empty status line shows that the publish after the reset reached no subscriber left by
    // the presenter.
    EXPECT_EQ(window.statusText(), "");
}

} // namespace
