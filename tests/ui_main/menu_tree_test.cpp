// The main window's menus and controls as the operator finds them at start, and the
// small handlers behind them: Visible, the colours, the font dialog, the version label.

#include "window_rig.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// The captions of a menu's entries in order; "-" for a separator, hidden entries included.
std::vector<std::string> captions(const QList<QAction*>& actions) {
    // One caption per action in the order the menu holds them. Separators count as "-", and hidden
    // actions are included, because actions() lists them all.
    std::vector<std::string> out;
    for (const QAction* a : actions)
        out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
}

// Each row names a menu by its object name, with nullptr standing for the menu bar. The COM Port
// menu lists None, COM1 to COM16, a separator, then Search and Other port....
TEST(MenuTree, EveryMenuHoldsItsEntriesInOrder) {
    WindowRig rig;
    struct Case {
        const char* menu; // nullptr: the menu bar
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases = {
        {nullptr, {"Exit", "Communication", "Terminal", "Runs", "Session"}},
        {"communicationMenu", {"RS232 Config", "Ethernet", "Send File"}},
        {"rs232ConfigMenu", {"COM Port", "Baud"}},
        {"comPortMenu",
         {"None",  "COM1",  "COM2",  "COM3",  "COM4",  "COM5",  "COM6",  "COM7", "COM8",   "COM9",
          "COM10", "COM11", "COM12", "COM13", "COM14", "COM15", "COM16", "-",    "Search", "Other port..."}},
        {"baudMenu", {"1200", "2400", "9600", "19200", "38400", "57600", "115200"}},
        {"ethernetMenu", {"Disconnect", "Connect"}},
        {"terminalMenu", {"Visible", "Background Color", "Text Color", "Terminal Fonts...", "Clear"}},
        {"backgroundColorMenu", {"Black", "Red", "Green", "Blue", "White", "-", "Default"}},
        {"textColorMenu", {"Black", "Red", "Green", "Blue", "White", "-", "Default"}},
    };
    for (const Case& c : cases) {
        const QList<QAction*> actions =
            c.menu ? rig.window.findChild<QMenu*>(c.menu)->actions() : rig.window.menuBar()->actions();
        EXPECT_EQ(captions(actions), c.entries) << (c.menu ? c.menu : "menu bar");
    }
}

// Only 9600, 19200, 38400 and 57600 are radio entries in an action group; 1200, 2400 and 115200
// are not. 38400 starts checked. The send-file entry and the text colour menu start hidden.
TEST(MenuTree, EntriesStartVisibleEnabledAndCheckedAsDesigned) {
    WindowRig rig;
    struct Case {
        const char* name;
        bool visible;
        bool checkable;
        bool checked;
        bool radio; // one of a group of which only one shows its mark
    };
    const std::vector<Case> cases = {
        {"exitAction", true, false, false, false},
        {"rs232ConfigMenu", true, false, false, false},
        {"noPortAction", true, false, false, false},
        {"com1Action", true, false, false, false},
        {"com8Action", true, false, false, false},
        {"com16Action", true, false, false, false},
        {"searchPortsAction", true, false, false, false},
        {"baud1200Action", true, false, false, false},
        {"baud2400Action", true, false, false, false},
        {"baud9600Action", true, true, false, true},
        {"baud19200Action", true, true, false, true},
        {"baud38400Action", true, true, true, true},
        {"baud57600Action", true, true, false, true},
        {"baud115200Action", true, false, false, false},
        {"ethernetMenu", true, false, false, false},
        {"disconnectAction", true, false, false, false},
        {"connectAction", true, false, false, false},
        {"sendFileAction", false, false, false, false},
        {"terminalVisibleAction", true, true, true, false},
        {"backgroundColorMenu", true, false, false, false},
        {"textColorMenu", false, false, false, false},
        {"textRedAction", true, false, false, false},
        {"terminalFontAction", true, false, false, false},
        {"clearTerminalAction", true, false, false, false},
    };
    for (const Case& c : cases) {
        QAction* item = rig.item(c.name);
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->isVisible(), c.visible) << c.name;
        // Enabled is compared with `visible` rather than with a field of its own. So every visible
        // entry in the table is also expected to be enabled.
        EXPECT_EQ(item->isEnabled(), c.visible) << c.name << ": Qt reports hidden entries as disabled";
        EXPECT_EQ(item->isCheckable(), c.checkable) << c.name;
        EXPECT_EQ(item->isChecked(), c.checked) << c.name;
        EXPECT_EQ(item->actionGroup() != nullptr, c.radio) << c.name;
    }
    EXPECT_EQ(rig.item("searchPortsAction")->statusTip(),
              "Look for prompt defined in INI file on COM 1 and COM 2");
}

// Each hook records one string. The table demands that each entry calls exactly one hook, once,
// with the COM number or the rate as its argument.
TEST(MenuTree, EntriesCallTheirHooksWithPortAndRate) {
    WindowRig rig;
    std::vector<std::string> calls;
    auto& h = rig.window.hooks;
    h.selectNoPort = [&] { calls.push_back("none"); };
    h.selectPort = [&](int n) { calls.push_back("com " + std::to_string(n)); };
    h.searchAllPorts = [&] { calls.push_back("search"); };
    h.selectBaud = [&](int b) { calls.push_back("baud " + std::to_string(b)); };
    h.showConnectDialog = [&] { calls.push_back("connect"); };
    h.disconnect = [&] { calls.push_back("disconnect"); };
    h.sendFile = [&] { calls.push_back("send file"); };
    h.showRuns = [&] { calls.push_back("runs"); };
    h.showSession = [&] { calls.push_back("session"); };
    struct Case {
        const char* name;
        std::string call;
    };
    const std::vector<Case> cases = {
        {"noPortAction", "none"},
        {"com1Action", "com 1"},
        {"com2Action", "com 2"},
        {"com3Action", "com 3"},
        {"com8Action", "com 8"},
        {"com9Action", "com 9"},
        {"com10Action", "com 10"},
        {"com11Action", "com 11"},
        {"com16Action", "com 16"},
        {"searchPortsAction", "search"},
        {"baud1200Action", "baud 1200"},
        {"baud57600Action", "baud 57600"},
        {"baud115200Action", "baud 115200"},
        {"connectAction", "connect"},
        {"disconnectAction", "disconnect"},
        {"sendFileAction", "send file"},
        {"runsAction", "runs"},
        {"sessionAction", "session"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a call left over from an earlier entry cannot pass as
        // this entry's call.
        calls.clear();
        rig.item(c.name)->trigger();
        EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.name;
    }
}

// The hook only sets the label, and the check mark follows the label, not the click. A refused
// 57600 leaves 38400 marked. An accepted 9600 moves the mark, and the same rate again keeps it.
// Setting the label to 19200 directly marks 19200.
TEST(MenuTree, BaudMarkFollowsTheRateInUse) {
    WindowRig rig;
    // 57600 stands for a rate the port refuses: the label, and so the rate, stay as they were.
    rig.window.hooks.selectBaud = [&](int b) {
        if (b != 57600)
            rig.window.setComBaudLabel(std::to_string(b));
    };
    rig.item("baud57600Action")->trigger();
    EXPECT_FALSE(rig.item("baud57600Action")->isChecked());
    EXPECT_TRUE(rig.item("baud38400Action")->isChecked());
    rig.item("baud9600Action")->trigger();
    EXPECT_TRUE(rig.item("baud9600Action")->isChecked());
    EXPECT_FALSE(rig.item("baud38400Action")->isChecked());
    rig.item("baud9600Action")->trigger(); // the same rate again: the mark stays
    EXPECT_TRUE(rig.item("baud9600Action")->isChecked());
    // 115200 is no radio item: no radio item may claim to be the rate any more.
    rig.item("baud115200Action")->trigger();
    for (const char* name : {"baud9600Action", "baud19200Action", "baud38400Action", "baud57600Action"})
        EXPECT_FALSE(rig.item(name)->isChecked()) << name;
    rig.window.setComBaudLabel("19200"); // as the configuration file sets it
    EXPECT_TRUE(rig.item("baud19200Action")->isChecked());
}

TEST(MainWindow, ControlsAsDesigned) {
    WindowRig rig;
    EXPECT_EQ(rig.window.objectName(), "mainWindow");
    EXPECT_EQ(rig.window.windowTitle(), "Velmora Research Inc. :- Zarvex");
    // Equal minimum and maximum sizes make the window fixed at 526 wide, with a client area 425
    // high.
    EXPECT_EQ(rig.window.minimumSize(), rig.window.maximumSize()) << "fixed size";
    EXPECT_FALSE(rig.window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(rig.window.clientHeight(), 425);
    EXPECT_EQ(rig.window.width(), 526);
    rig.window.show(); // the menu bar takes its real height now: the client area keeps its own
    EXPECT_EQ(rig.control<QWidget>("clientArea")->height() + rig.control<QStatusBar>("statusBar")->height(),
              425);
    // The terminal's design place inside the client area: from (8, 120), 513 wide and 281 high.
    EXPECT_EQ(rig.control<QWidget>("terminal")->geometry(), QRect(8, 120, 513, 281));

    struct Case {
        const char* name;
        const char* text;
        bool visible;
        bool enabled;
    };
    const std::vector<Case> labels = {
        {"titleLabel", "ZARVEX", true, true}, {"versionLabel", "Version : ", true, true},
        {"comPortLabel", "None", true, true}, {"baudRateLabel", "38400", true, true},
        {"txdLabel", "TXD", true, true},      {"rxdLabel", "RXD", true, true},
        {"dcdLabel", "DCD", true, true},      {"ctsLabel", "CTS", true, true},
    };
    for (const Case& c : labels) {
        auto* label = rig.control<QLabel>(c.name);
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_EQ(label->text(), c.text) << c.name;
    }
    // Upload and Stop start hidden. isVisibleTo is used because the window has not been shown, so
    // isVisible would be false for every button.
    const std::vector<Case> buttons = {
        {"scriptButton", "Open script file to read and upload", true, true},
        {"uploadButton", "Upload", false, true},
        {"stopButton", "Stop", false, true},
        {"timingTestButton", "Button1", true, true},
    };
    for (const Case& c : buttons) {
        auto* button = rig.control<QPushButton>(c.name);
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->text(), c.text) << c.name;
        EXPECT_EQ(button->isVisibleTo(&rig.window), c.visible) << c.name;
    }
    // The Ethernet box is disabled and takes no focus, so it only mirrors what the logic sets
    // through setEthernetChecked.
    auto* ethernet = rig.control<QCheckBox>("ethernetCheckBox");
    EXPECT_EQ(ethernet->text(), "Ethernet");
    EXPECT_FALSE(ethernet->isEnabled()) << "the operator cannot change it";
    EXPECT_EQ(ethernet->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(rig.control<QCheckBox>("usePortCheckBox")->isVisibleTo(&rig.window));
    EXPECT_EQ(rig.control<QLineEdit>("timingCountEdit")->text(), "100");
    // The timing test lies beyond the right edge: no mouse reaches it, the Tab key does.
    for (const char* name : {"timingCountEdit", "timingTestButton", "timingStartLabel", "timingEndLabel"})
        EXPECT_GE(rig.control<QWidget>(name)->x(), 552) << name;
    // A nonzero TabFocus bit means Tab can still reach the count edit, although no mouse click
    // can.
    EXPECT_NE(rig.control<QWidget>("timingCountEdit")->focusPolicy() & Qt::TabFocus, 0);
}

TEST(MainWindow, VisibleEntryShrinksAndRestoresTheClientArea) {
    WindowRig rig;
    rig.window.show();
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    rig.window.terminalFocus();
    // The menu bar's height is taken as the window height minus the 425 client height. For
    // example, a window 450 high gives 25; the client then goes to 139 (window 164) and comes back
    // at 420 (window 445).
    const int menuHeight = rig.window.height() - 425;

    rig.item("terminalVisibleAction")->trigger();
    EXPECT_FALSE(rig.item("terminalVisibleAction")->isChecked());
    EXPECT_EQ(rig.window.clientHeight(), 139);
    EXPECT_EQ(rig.window.height(), menuHeight + 139);
    // The terminal stays where it was, below the edge, and keeps receiving and the focus.
    EXPECT_EQ(rig.terminal().geometry().top(), 120);
    EXPECT_TRUE(rig.terminal().isVisible());
    EXPECT_TRUE(rig.terminal().hasFocus());
    rig.window.terminalWrite("still here");
    EXPECT_EQ(rig.terminalText(), "still here");

    rig.item("terminalVisibleAction")->trigger();
    EXPECT_TRUE(rig.item("terminalVisibleAction")->isChecked());
    EXPECT_EQ(rig.window.clientHeight(), 420) << "not the design height of 425";
    EXPECT_EQ(rig.window.height(), menuHeight + 420);

    // The configuration file runs the same action.
    rig.window.toggleTerminalVisible();
    // Starting with the client area restored, one call hides the terminal again, just as the menu
    // entry does.
    EXPECT_EQ(rig.window.clientHeight(), 139);
}

// A fresh rig for each case, so every case starts from the design colours: silver (192,192,192) on
// black. Green is 0,128,0, not 0,255,0.
TEST(MainWindow, ColourItemsSetTheTerminalsColours) {
    const QColor silver(192, 192, 192), black(0, 0, 0);
    struct Case {
        const char* item;
        QColor background;
        QColor text;
    };
    const std::vector<Case> cases = {
        {"backgroundBlackAction", black, silver},
        {"backgroundRedAction", QColor(255, 0, 0), silver},
        {"backgroundGreenAction", QColor(0, 128, 0), silver},
        {"backgroundBlueAction", QColor(0, 0, 255), silver},
        {"backgroundWhiteAction", QColor(255, 255, 255), silver},
        {"textBlackAction", black, black},
        {"textRedAction", black, QColor(255, 0, 0)},
        {"textGreenAction", black, QColor(0, 128, 0)},
        {"textBlueAction", black, QColor(0, 0, 255)},
        {"textWhiteAction", black, QColor(255, 255, 255)},
    };
    for (const Case& c : cases) {
        WindowRig rig;
        EXPECT_EQ(rig.terminal().backgroundColor(), black) << "design";
        EXPECT_EQ(rig.terminal().textColor(), silver) << "design";
        rig.item(c.item)->trigger();
        EXPECT_EQ(rig.terminal().backgroundColor(), c.background) << c.item;
        EXPECT_EQ(rig.terminal().textColor(), c.text) << c.item;
        // Default brings back the design colours.
        rig.item("backgroundDefaultAction")->trigger();
        rig.item("textDefaultAction")->trigger();
        EXPECT_EQ(rig.terminal().backgroundColor(), black) << c.item;
        EXPECT_EQ(rig.terminal().textColor(), silver) << c.item;
    }
}

TEST(MainWindow, ConfigurationNumbersPickTheSameColours) {
    WindowRig rig;
    rig.window.setTerminalBackground(4);
    rig.window.setTerminalTextColor(5);
    EXPECT_EQ(rig.terminal().backgroundColor(), QColor(0, 0, 255));
    EXPECT_EQ(rig.terminal().textColor(), QColor(255, 255, 255));
    // 6 and -1 are out of range, so neither call may change the blue background or the white text
    // set just before.
    rig.window.setTerminalBackground(6); // out of range: nothing
    rig.window.setTerminalTextColor(-1);
    EXPECT_EQ(rig.terminal().backgroundColor(), QColor(0, 0, 255));
    EXPECT_EQ(rig.terminal().textColor(), QColor(255, 255, 255));
}

// rig.op.font is the font dialog's scripted answer, and nullopt stands for Cancel, which leaves
// both font and colour alone. A confirmed choice sets family, pixel size 16, bold, italic and the
// text colour, and 0x00FF00 becomes QColor(0, 255, 0).
TEST(MainWindow, FontDialogChangesTheTerminalFontOnlyWhenConfirmed) {
    WindowRig rig;
    const QFont before = rig.terminal().terminalFont();
    EXPECT_EQ(before.pixelSize(), 12);
    EXPECT_TRUE(QFontInfo(before).fixedPitch())
        << "a Courier-like family: " << QFontInfo(before).family().toStdString();

    rig.op.font = std::nullopt; // Cancel
    rig.item("terminalFontAction")->trigger();
    EXPECT_EQ(rig.terminal().terminalFont(), before);
    EXPECT_EQ(rig.terminal().textColor(), QColor(192, 192, 192));

    rig.op.font = FontChoice{"DejaVu Sans Mono", 16, true, true, 0x00FF00};
    rig.item("terminalFontAction")->trigger();
    const QFont after = rig.terminal().terminalFont();
    EXPECT_EQ(after.family(), "DejaVu Sans Mono");
    EXPECT_EQ(after.pixelSize(), 16);
    EXPECT_TRUE(after.bold());
    EXPECT_TRUE(after.italic());
    EXPECT_EQ(rig.terminal().textColor(), QColor(0, 255, 0));
}

TEST(MainWindow, ClickingTheVersionTogglesSendFile) {
    WindowRig rig;
    rig.window.show();
    auto* version = rig.control<QLabel>("versionLabel");
    // The send-file entry starts hidden; each click on the version label flips it, so two clicks
    // bring it back to hidden.
    QTest::mouseClick(version, Qt::LeftButton);
    EXPECT_TRUE(rig.item("sendFileAction")->isVisible());
    QTest::mouseClick(version, Qt::LeftButton);
    EXPECT_FALSE(rig.item("sendFileAction")->isVisible());
    // setVersionText replaces the label's whole text, prefix included.
    rig.window.setVersionText("Version : 2.06");
    EXPECT_EQ(version->text(), "Version : 2.06");
}

// A menu hint arrives as a status tip, and an empty tip follows when the pointer leaves the entry.
// Neither may replace the status line's own message or hide its label.
TEST(MainWindow, MenuHintDoesNotWipeTheStatusLine) {
    WindowRig rig;
    rig.window.show();
    rig.window.showStatus("Established communication on COM 3");
    QStatusTipEvent hint(rig.item("searchPortsAction")->statusTip());
    QApplication::sendEvent(&rig.window, &hint);
    QStatusTipEvent gone{QString()};
    QApplication::sendEvent(&rig.window, &gone);
    EXPECT_EQ(rig.window.statusText(), "Established communication on COM 3");
    EXPECT_TRUE(rig.control<QLabel>("statusLine")->isVisible());
}

TEST(MainWindow, ExitAndCloseAskWhetherToClose) {
    for (bool allow : {false, true}) {
        WindowRig rig;
        // allowClose is the rig's answer to the close query. Exit must ask exactly once, and the
        // window stays visible when the answer is no.
        rig.allowClose = allow;
        rig.window.show();
        rig.item("exitAction")->trigger();
        EXPECT_EQ(rig.closeQueries, 1);
        EXPECT_EQ(rig.window.isVisible(), !allow);
    }
}

// Each setter the logic uses is checked through the control it changes and, where there is one,
// through its read-back accessor.
TEST(MainWindow, ScriptButtonsAndMenusFollowTheLogic) {
    WindowRig rig;
    rig.window.setScriptButtonsEnabled(false);
    EXPECT_FALSE(rig.control<QPushButton>("scriptButton")->isEnabled());
    EXPECT_FALSE(rig.control<QPushButton>("uploadButton")->isEnabled());
    EXPECT_FALSE(rig.window.scriptButtonsEnabled());
    rig.window.setConfigMenuVisible(false);
    rig.window.setEthernetMenuEnabled(false);
    rig.window.setConnectEntryEnabled(false);
    rig.window.setEthernetChecked(true);
    EXPECT_FALSE(rig.item("rs232ConfigMenu")->isVisible());
    EXPECT_FALSE(rig.item("ethernetMenu")->isEnabled());
    EXPECT_FALSE(rig.window.connectEntryEnabled());
    EXPECT_TRUE(rig.control<QCheckBox>("ethernetCheckBox")->isChecked());
    rig.window.setComNumberLabel("3");
    EXPECT_EQ(rig.window.comNumberLabel(), "3");
}

} // namespace
