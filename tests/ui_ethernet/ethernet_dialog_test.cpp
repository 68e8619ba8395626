// The Ethernet dialog as a window: its design, the check when the focus leaves an address
// box, the refusal to close during an attempt, and its buttons and show handler reaching
// the link. The link runs on virtual time against the in-process socket.

#include "support/rig.h"
#include "ui/ethernet_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// The in-process rig with the real dialog.
struct DialogViews : RecordingViews {
    using EthernetDialogView = EthernetDialog;
};

struct DialogRig : LoaderRig<VirtualPlatform, DialogViews> {
    DialogRig() {
        eth.wire();
        eth.localAddress = [] { return std::optional<std::string>("127.0.0.1"); };
        dialog.attach(eth);
    }
    template <class T> T* child(const char* name) { return dialog.findChild<T*>(name); }
    // The box names count from 1 while the index counts from 0, so box(0) is addressBox1.
    QLineEdit* box(int i) { return child<QLineEdit>(("addressBox" + std::to_string(i + 1)).c_str()); }
    void showActive() {
        dialog.showDialog();
        // A failed ASSERT here returns only from this helper; the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
};

// The widget that Tab moves to: the next one in the focus chain that takes Tab focus.
QWidget* nextTabStop(QWidget* from) {
    QWidget* w = from->nextInFocusChain();
    // The loop stops back at `from` when no other widget takes Tab, and then returns `from`
    // itself.
    while (w != from && !(w->focusPolicy() & Qt::TabFocus))
        w = w->nextInFocusChain();
    return w;
}

TEST(EthernetDialog, IsBuiltAsDesigned) {
    DialogRig r;
    EthernetDialog& f = r.dialog;
    EXPECT_EQ(f.size(), QSize(398, 102));
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Masking separates the window type from hints such as stays-on-top.
    EXPECT_EQ(f.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(f.windowTitle(), "Velmora Research Inc. :- Zarvex - Ethernet");
    EXPECT_EQ(r.child<QLabel>("addressCaption")->text(), "IP Address");
    EXPECT_EQ(r.child<QLabel>("portCaption")->text(), "Port ");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.box(i)->maxLength(), 3) << i;
    EXPECT_EQ(f.addressBox(0) + "." + f.addressBox(1) + "." + f.addressBox(2) + "." + f.addressBox(3),
              "127.0.0.1");
    auto* port = r.child<QLineEdit>("portBox");
    EXPECT_EQ(port->maxLength(), 5);
    EXPECT_EQ(f.portBox(), "3000");
    EXPECT_EQ(r.child<QPushButton>("connectButton")->text(), "Connect ");
    auto* disconnect = r.child<QPushButton>("disconnectButton");
    EXPECT_EQ(disconnect->text(), "Disconnect ");
    EXPECT_TRUE(disconnect->isHidden());
    // With no focus policy, the hidden Disconnect button is never a tab stop.
    EXPECT_EQ(disconnect->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(r.child<QStatusBar>("statusBar"), nullptr);
    // Tab order: the four boxes left to right, then the port.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nextTabStop(r.box(i)), r.box(i + 1)) << i;
    EXPECT_EQ(nextTabStop(r.box(3)), port);

    // setCaption replaces the whole title, not just the part after the company name.
    f.setCaption("Tressik :- Ethernet Connection");
    EXPECT_EQ(f.windowTitle(), "Tressik :- Ethernet Connection");
}

TEST(EthernetDialog, ShowingItPutsTheComputersAddressInTheStatusBar) {
    DialogRig r;
    r.showActive();
    // The status text is built from the local address that the rig fixed.
    EXPECT_EQ(r.dialog.statusText(), "Note: Computer's IP Addr = 127.0.0.1");
    EXPECT_EQ(QApplication::focusWidget(), r.box(0));
    EXPECT_TRUE(r.op.messages.empty());
}

struct LeaveCase {
    const char* text;
    const char* message; // nullptr: the focus moves on
};

TEST(EthernetDialog, LeavingAnAddressBoxWithABadNumberBringsTheFocusBack) {
    const LeaveCase cases[] = {
        {"256", "Error! Number must be between 0 - 255"},
        {"-1", "Error! Number must be between 0 - 255"},
        {"", "Error! Invalid IP Address"},
        {"10", nullptr},
    };
    for (const LeaveCase& c : cases) {
        // A fresh rig for each case, so messages and focus start empty.
        DialogRig r;
        r.showActive();
        r.box(1)->setFocus(Qt::MouseFocusReason);
        r.box(1)->setText(c.text);
        // The check runs when Tab takes the focus out: 256 is above the range, -1 below it, an
        // empty box is an invalid address, and 10 passes, so the focus moves on to box(2).
        QTest::keyClick(r.box(1), Qt::Key_Tab);
        if (c.message) {
            EXPECT_EQ(r.op.messages, std::vector<std::string>{c.message}) << c.text;
            EXPECT_EQ(QApplication::focusWidget(), r.box(1)) << c.text;
        } else {
            EXPECT_TRUE(r.op.messages.empty()) << c.text;
            EXPECT_EQ(QApplication::focusWidget(), r.box(2)) << c.text;
        }
    }
}

TEST(EthernetDialog, LosingTheWindowIsNotLeavingTheBox) {
    DialogRig r;
    r.showActive();
    r.box(0)->setFocus(Qt::MouseFocusReason);
    r.box(0)->setText("");
    // Activating another window takes the focus away by activation, not by Tab, so an empty box
    // must not raise the address error.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(r.op.messages.empty());
}

TEST(EthernetDialog, RefusesToCloseWhileAnAttemptRuns) {
    DialogRig r;
    r.showActive();
    r.socket.connectPending = true; // as the Connect operation sets it while it waits
    EXPECT_FALSE(r.dialog.close());
    // Escape goes through the same close request and is refused too.
    QTest::keyClick(&r.dialog, Qt::Key_Escape);
    EXPECT_TRUE(r.dialog.isVisible());

    r.socket.connectPending = false;
    EXPECT_TRUE(r.dialog.close());
    EXPECT_FALSE(r.dialog.isVisible());
}

TEST(EthernetDialog, ConnectButtonRunsTheConnectOperation) {
    DialogRig r;
    r.showActive();
    // The server on the default port 3000 answers every write with '#', the prompt the link
    // awaits, so the attempt sees its prompt and ends with the link up.
    r.socket.servers[3000] = [](std::string_view) { return std::string("#"); };
    r.state.prompts.awaited = '#';
    bool disabledDuringAttempt = false;
    // The click runs the whole attempt before returning, pumping the virtual clock while it waits,
    // so the controls can be seen disabled only from this hook.
    r.clock.onPump.push_back([&] {
        if (r.eth.connectInProgress() && !r.child<QPushButton>("connectButton")->isEnabled() &&
            !r.child<QLineEdit>("portBox")->isEnabled() && !r.box(3)->isEnabled())
            disabledDuringAttempt = true;
    });
    QTest::mouseClick(r.child<QPushButton>("connectButton"), Qt::LeftButton);
    EXPECT_TRUE(disabledDuringAttempt);
    EXPECT_TRUE(r.socket.active());
    EXPECT_EQ(r.socket.address(), "127.0.0.1");
    EXPECT_FALSE(r.dialog.isVisible()) << "a Connect that ends with the link up hides the dialog";
    EXPECT_TRUE(r.op.messages.empty());

    // Ending the link gives the controls back: Connect and the address boxes are enabled again.
    r.eth.disconnect();
    EXPECT_TRUE(r.child<QPushButton>("connectButton")->isEnabled());
    EXPECT_TRUE(r.box(0)->isEnabled());
}

} // namespace
