// The port menu over a made-up list of devices: each COM entry keeps its caption and
// names its device in a tooltip (product and serial number where known), an absent device
// is marked and still gives the classic message when chosen, a device plugged in or pulled
// redraws the menu, and the label beside the RS-232 group names the device in use. The
// Other port dialog: the texts it takes and refuses, and a listed port chosen from it.

#include "platform/com_map.h"
#include "ui/other_port_dialog.h"
#include "ui/serial_ports_watch.h"
#include "window_rig.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Sets the given ZARVEX_COM<n> and leaves every other COM number on the default map for
// the life of the object; restores the environment after.
class ComVariables {
public:
    // Walks every COM number from kFirstComPort to kLastComPort. For each one it first saves a
    // value already in the environment, then sets the variable only when the map names that number
    // and unsets it otherwise. An empty map therefore clears every ZARVEX_COM variable, and a map
    // key outside that range is never set.
    explicit ComVariables(const std::map<int, std::string>& set) {
        for (int n = kFirstComPort; n <= kLastComPort; ++n) {
            const QByteArray name = QByteArray::fromStdString(comVariableName(n));
            // The outside value must be saved before the put or unset below, or the destructor
            // would have nothing to put back.
            if (qEnvironmentVariableIsSet(name.constData()))
                saved_[n] = qgetenv(name.constData());
            const auto value = set.find(n);
            if (value == set.end())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), QByteArray::fromStdString(value->second));
        }
    }
    // Runs over the same range as the constructor. A number that had a value before construction
    // gets that value back, and any other number is unset, including numbers that only the
    // constructor set.
    ~ComVariables() {
        for (int n = kFirstComPort; n <= kLastComPort; ++n) {
            const QByteArray name = QByteArray::fromStdString(comVariableName(n));
            if (saved_.count(n))
                qputenv(name.constData(), saved_[n]);
            else
                qunsetenv(name.constData());
        }
    }

private:
    // Keyed by COM number and holding only the numbers whose variable existed before construction.
    // The destructor uses the presence of a key to choose between restoring and unsetting.
    std::map<int, QByteArray> saved_;
};

// A USB adapter with every fact filled in: device, COM 5, one by-id link, vendor and product ids,
// serial number, manufacturer and product. The tooltip, dialog and list expectations below spell
// out these exact strings.
PortFacts ftdiAdapter() {
    PortFacts usb;
    usb.device = "/dev/ttyUSB0";
    usb.comNumber = 5;
    usb.byId = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"};
    usb.vendorId = 0x0403;
    usb.productId = 0x6001;
    usb.serialNumber = "A10K3XYZ";
    usb.manufacturer = "FTDI";
    usb.product = "FT232R USB UART";
    return usb;
}

// A port with only a device path and COM number 1 and no USB facts, so its tooltip is the bare
// path.
PortFacts onBoardPort() {
    PortFacts port;
    port.device = "/dev/ttyS0";
    port.comNumber = 1;
    return port;
}

// Looks the entry up by its object name, com<n>Action; callers assert against a null result before
// using it.
QAction* comEntry(WindowRig& rig, int n) {
    return rig.window.findChild<QAction*>(QString("com%1Action").arg(n));
}

TEST(PortNames, EachComEntryNamesItsDeviceAndMarksAnAbsentOne) {
    // COM11 is mapped to the adapter's serial number, COM12 to a serial number that no listed
    // device has, and COM13 to an empty value. Every other number is unset and so falls back to
    // its default device.
    ComVariables vars({{11, "usb:serial=A10K3XYZ"}, {12, "usb:serial=NOPE"}, {13, ""}});
    WindowRig rig;
    // A second on-board port, /dev/ttyS1 as COM2, marked busy so that its tooltip carries the busy
    // word.
    PortFacts busy = onBoardPort();
    busy.device = "/dev/ttyS1";
    busy.comNumber = 2;
    busy.busy = true;
    // Only COM1, COM2 and COM5 have devices here, so every other unmapped number points at a
    // default path that is not present.
    rig.window.showSerialPorts({onBoardPort(), busy, ftdiAdapter()});

    struct Case {
        int com;
        std::string tip;
        bool present;
    };
    // A tooltip is the device, then the product and serial number where known, or "busy" or "not
    // present", all joined by three spaces. It ends with the variable's name in parentheses when
    // the entry came from ZARVEX_COM<n>. For example, COM11's usb:serial=A10K3XYZ resolves to the
    // same /dev/ttyUSB0 as COM5, COM13's empty value reads "no device", and COM3 with nothing
    // mapped shows /dev/ttyS2 as not present.
    const std::vector<Case> cases = {
        {1, "/dev/ttyS0", true},
        {2, "/dev/ttyS1   busy", true},
        {3, "/dev/ttyS2   not present", false},
        {5, "/dev/ttyUSB0   FT232R USB UART   A10K3XYZ", true},
        {6, "/dev/ttyUSB1   not present", false},
        {11, "/dev/ttyUSB0   FT232R USB UART   A10K3XYZ   (ZARVEX_COM11)", true},
        {12, "usb:serial=NOPE   not present   (ZARVEX_COM12)", false},
        {13, "no device   (ZARVEX_COM13)", false},
        {16, "/dev/ttyACM5   not present", false},
    };
    for (const Case& c : cases) {
        QAction* entry = comEntry(rig, c.com);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text().toStdString(), "COM" + std::to_string(c.com));
        EXPECT_EQ(entry->toolTip().toStdString(), c.tip) << "COM" << c.com;
        EXPECT_EQ(entry->property("devicePresent").toBool(), c.present) << "COM" << c.com;
        EXPECT_FALSE(entry->icon().isNull()) << "COM" << c.com;
        // Absent entries stay enabled, so they can still be chosen, and choosing one gives the
        // classic message, as the next test shows.
        EXPECT_TRUE(entry->isEnabled()) << "COM" << c.com;
    }
    // Present and absent entries carry different marks.
    EXPECT_NE(comEntry(rig, 1)->icon().cacheKey(), comEntry(rig, 3)->icon().cacheKey());
    // Tooltips on a QMenu's actions only appear when the menu's toolTipsVisible is on. Without it,
    // none of the names above would reach the operator.
    EXPECT_TRUE(rig.window.findChild<QMenu*>("comPortMenu")->toolTipsVisible());
}

TEST(PortNames, AnAbsentEntryChosenGivesTheClassicMessage) {
    ComVariables vars({});
    WindowRig rig;
    // The fake port can open only COM1, so COM6 is neither listed nor openable.
    rig.port.existing = {1};
    rig.window.showSerialPorts({onBoardPort()});
    // Checking the absent mark first ties the message below to choosing an absent entry.
    ASSERT_FALSE(comEntry(rig, 6)->property("devicePresent").toBool());

    // Choosing the entry still attempts the port and fails as a missing COM always has: the
    // message, "None" as the COM label, and the script buttons off.
    comEntry(rig, 6)->trigger();
    EXPECT_EQ(rig.op.messages,
              std::vector<std::string>{
                  "Error! Cannot establish communication using COM 6. Please check RS232 connection"});
    EXPECT_EQ(rig.window.comNumberLabel(), "None");
    EXPECT_FALSE(rig.window.scriptButtonsEnabled());
}

TEST(PortNames, APluggedOrPulledDeviceRedrawsTheMenuOnlyThen) {
    ComVariables vars({});
    WindowRig rig;
    std::vector<PortFacts> devices = {onBoardPort()};
    // The lambda captures devices by reference, so each push or pop below changes what the next
    // poll reads.
    rig.window.watchSerialPorts([&devices] { return devices; });
    SerialPortsWatch* watch = rig.window.serialPortsWatch();
    ASSERT_NE(watch, nullptr);
    // The spy counts only the changed signals emitted from this point on.
    QSignalSpy changes(watch, &SerialPortsWatch::changed);
    EXPECT_EQ(comEntry(rig, 5)->toolTip(), "/dev/ttyUSB0   not present");

    devices.push_back(ftdiAdapter()); // plugged in
    // poll returns true when the list differs from the one seen last, and the menu is redrawn
    // before it returns.
    EXPECT_TRUE(watch->poll());
    EXPECT_EQ(comEntry(rig, 5)->toolTip(), "/dev/ttyUSB0   FT232R USB UART   A10K3XYZ");
    EXPECT_TRUE(comEntry(rig, 5)->property("devicePresent").toBool());

    // A second poll over the same list returns false and emits nothing, which is why the count is
    // still one.
    EXPECT_FALSE(watch->poll()); // nothing changed: nothing redrawn
    EXPECT_EQ(changes.count(), 1);

    devices.pop_back(); // pulled
    EXPECT_TRUE(watch->poll());
    EXPECT_EQ(comEntry(rig, 5)->toolTip(), "/dev/ttyUSB0   not present");
    EXPECT_FALSE(comEntry(rig, 5)->property("devicePresent").toBool());
    // Two changes, plug and pull, give exactly two signals.
    EXPECT_EQ(changes.count(), 2);
}

TEST(PortNames, TheLabelBesideTheGroupNamesTheDeviceInUse) {
    WindowRig rig;
    auto unit = rig.unitModel();
    // Only COM2 exists, and a simulated unit answers on it, so choosing COM2 establishes the link.
    rig.port.existing = {2};
    rig.port.peers[2] = WindowRig::peerOf(unit);
    auto* label = rig.control<QLabel>("deviceLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "");

    comEntry(rig, 2)->trigger();
    ASSERT_EQ(rig.window.comNumberLabel(), "2");
    // The fake port names COM2's device /dev/fake2, and the label shows that name with an "In
    // use:" tooltip.
    EXPECT_EQ(label->text(), "/dev/fake2");
    EXPECT_EQ(label->toolTip(), "In use: /dev/fake2");
    // Beside the group, clear of it and inside the window.
    const QRect group = rig.control<QWidget>("rs232Group")->geometry();
    // The label's left edge lies past the group's right edge, so the two do not overlap, and its
    // right edge stays within kClientWidth.
    EXPECT_GT(label->geometry().left(), group.right());
    EXPECT_LE(label->geometry().right(), MainWindow::kClientWidth);

    // Choosing no port clears the label.
    rig.item("noPortAction")->trigger();
    EXPECT_EQ(label->text(), "");

    // A TCP endpoint chosen as another port is named while the Ethernet link is up.
    rig.window.setOtherPortText("tcp://unit.local:3000");
    // Setting the endpoint text alone shows nothing; the label only names the endpoint once the
    // Ethernet box is checked.
    EXPECT_EQ(label->text(), "");
    rig.window.setEthernetChecked(true);
    EXPECT_EQ(rig.window.deviceLabelText(), "tcp://unit.local:3000");
}

// --- the Other port dialog ---

struct DialogFolder {
    // The temporary folder holds a real empty file and a symbolic link to it, so the dialog's
    // check that a device exists on this computer passes for both paths.
    QTemporaryDir dir;
    std::string device;
    std::string byId;

    DialogFolder() {
        // Opening the temporary QFile write-only creates the empty file, which is closed when the
        // temporary is destroyed.
        QFile(dir.filePath("ttyUSB0")).open(QIODevice::WriteOnly);
        QDir(dir.path()).mkpath("by-id");
        device = dir.filePath("ttyUSB0").toStdString();
        byId = dir.filePath("by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0").toStdString();
        // Creates the by-id link pointing at the device file, as a by-id entry points at its tty.
        QFile::link(QString::fromStdString(device), QString::fromStdString(byId));
    }
    // The adapter's facts with its device and by-id paths moved into the folder, so they exist on
    // disk.
    PortFacts adapter() const {
        PortFacts facts = ftdiAdapter();
        facts.device = device;
        facts.byId = {byId};
        return facts;
    }
};

TEST(OtherPortDialog, TakesEveryPortTextTheRunTakesAndRefusesTheRest) {
    DialogFolder folder;
    // A twin of the adapter that differs only in device and serial number, so a usb:pid=6001 text
    // matches two ports while usb:serial=A10K3XYZ matches one.
    PortFacts other = folder.adapter();
    other.device = "/dev/ttyUSB9";
    other.serialNumber = "TWIN";
    struct Case {
        std::string text;
        std::string baud;
        std::optional<PortChoice::Kind> kind; // nullopt: refused
        std::string message;                  // part of the refusal
    };
    // When a case has a kind, the dialog must accept the text and classify it as that kind; when
    // it has nullopt, the dialog must refuse it with an error containing the message. For example,
    // COM17 is past COM16, "0" and "fast" are not rates, and /dev/no-such-zarvex-port does not
    // exist on disk.
    const std::vector<Case> cases = {
        {"sim", "38400", PortChoice::Kind::Sim, ""},
        {"sim:version=3.1", "38400", PortChoice::Kind::Sim, ""},
        {"tcp://127.0.0.1:3000", "38400", PortChoice::Kind::Tcp, ""},
        {"tcp://[::1]:3000", "38400", PortChoice::Kind::Tcp, ""},
        {"rfc2217://ser2net.local:4001", "9600", PortChoice::Kind::Rfc2217, ""},
        {"COM3", "38400", PortChoice::Kind::Com, ""},
        {folder.device, "115200", PortChoice::Kind::Device, ""},
        {folder.byId, "250000", PortChoice::Kind::Device, ""},
        {"usb:serial=A10K3XYZ", "38400", PortChoice::Kind::Usb, ""},
        {"", "38400", std::nullopt, "Give a port"},
        {"   ", "38400", std::nullopt, "Give a port"},
        {"bogus", "38400", std::nullopt, "bogus: not a port"},
        {"ftp://host:21", "38400", std::nullopt, "unknown scheme 'ftp://'"},
        {"tcp://nohost", "38400", std::nullopt, "tcp://nohost: "},
        {"COM17", "38400", std::nullopt, "COM ports are COM1 to COM16"},
        {"usb:vid=zz", "38400", std::nullopt, "vid takes 1 to 4 hex digits"},
        {"usb:serial=NOPE", "38400", std::nullopt, "no serial port matches usb:serial=NOPE"},
        {"usb:pid=6001", "38400", std::nullopt, "2 serial ports match usb:pid=6001"},
        {"sim:pty", "38400", std::nullopt, "sim:pty: "},
        {"/dev/no-such-zarvex-port", "38400", std::nullopt, "no such device on this computer"},
        {"sim", "fast", std::nullopt, "The baud rate is a whole number of bits per second, not 'fast'."},
        {"sim", "0", std::nullopt, "not '0'"},
    };
    for (const Case& c : cases) {
        // A fresh dialog for each case keeps one refusal's error text from carrying into the next
        // case.
        OtherPortDialog dialog;
        // The usb: texts are matched only against the ports listed here.
        dialog.showPorts({folder.adapter(), other});
        dialog.setPortText(QString::fromStdString(c.text));
        dialog.findChild<QComboBox*>("baudBox")->setCurrentText(QString::fromStdString(c.baud));
        // accept runs the checks; a refusal leaves the result short of Accepted and fills
        // errorText.
        dialog.accept();
        if (c.kind) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted)
                << c.text << ": " << dialog.errorText().toStdString();
            EXPECT_EQ(dialog.choice().kind, *c.kind) << c.text;
            // Only accepted cases reach this line, and each of them has a numeric baud, so stoi
            // cannot throw.
            EXPECT_EQ(dialog.baud(), std::stoi(c.baud)) << c.text;
            EXPECT_TRUE(dialog.errorText().isEmpty()) << c.text;
        } else {
            EXPECT_NE(dialog.result(), QDialog::Accepted) << c.text;
            EXPECT_NE(dialog.errorText().toStdString().find(c.message), std::string::npos)
                << c.text << ": " << dialog.errorText().toStdString();
        }
    }
}

TEST(OtherPortDialog, ListsThePortsAndTakesOneChosenFromTheList) {
    DialogFolder folder;
    PortFacts busy = onBoardPort();
    busy.busy = true;
    PortFacts inUse = onBoardPort();
    inUse.device = "/dev/ttyS1";
    inUse.comNumber = 2;
    OtherPortDialog dialog;
    // The second argument names /dev/ttyS1 as the port in use, so its row reads "in use here"
    // instead of free or busy.
    dialog.showPorts({busy, inUse, folder.adapter()}, "/dev/ttyS1");
    // The dialog is shown so the rows get real geometry for the mouse clicks below.
    dialog.show();
    auto* list = dialog.findChild<QTreeWidget*>("portList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 3);

    auto row = [&](int i) {
        std::vector<std::string> texts;
        for (int column = 0; column < list->columnCount(); ++column)
            texts.push_back(list->topLevelItem(i)->text(column).toStdString());
        return texts;
    };
    // Columns: device, COM, state, manufacturer with product, serial number, vid:pid as four hex
    // digits each, and by-id link. A port with no USB facts leaves the last four columns empty.
    EXPECT_EQ(row(0), (std::vector<std::string>{"/dev/ttyS0", "COM1", "busy", "", "", "", ""}));
    EXPECT_EQ(row(1), (std::vector<std::string>{"/dev/ttyS1", "COM2", "in use here", "", "", "", ""}));
    EXPECT_EQ(row(2), (std::vector<std::string>{folder.device, "COM5", "free", "FTDI FT232R USB UART",
                                                "A10K3XYZ", "0403:6001", folder.byId}));

    // A click fills the box with the adapter's by-id link; a double click opens it.
    QTreeWidgetItem* adapter = list->topLevelItem(2);
    // The row's rectangle is in viewport coordinates, which is where the clicks are sent.
    const QPoint at = list->visualItemRect(adapter).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    // A single click fills the box with the by-id link rather than the device path, and the dialog
    // stays open.
    EXPECT_EQ(dialog.findChild<QLineEdit*>("portEdit")->text().toStdString(), folder.byId);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.choice().kind, PortChoice::Kind::Device);
    // The chosen device keeps the by-id link exactly as it was filled in.
    EXPECT_EQ(dialog.choice().device, folder.byId);
}

TEST(OtherPortDialog, SaysSoWhenThereAreNoPorts) {
    OtherPortDialog dialog;
    dialog.showPorts({});
    auto* list = dialog.findChild<QTreeWidget*>("portList");
    // With no ports, one placeholder row is shown.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "No serial ports found.");
    // NoItemFlags means the placeholder cannot be selected, so clicking it cannot fill the box.
    EXPECT_EQ(list->topLevelItem(0)->flags(), Qt::NoItemFlags);
}

// A tcp:// endpoint chosen as another port is where the link reconnects to; the Ethernet
// dialog's own Connect goes to its boxes again.
TEST(PortNames, EthernetConnectAfterAnEndpointGoesToTheDialogsBoxes) {
    WindowRig rig;
    auto unit = rig.unitModel();
    // The fake socket answers on both ports with the same unit, so whichever address is used, the
    // connection succeeds.
    rig.socket.servers[4001] = WindowRig::peerOf(unit);
    rig.socket.servers[3000] = WindowRig::peerOf(unit);
    // The endpoint as an Other port choice would pass it in.
    rig.eth.connectTo(TcpEndpoint{"10.0.0.9", 4001});
    EXPECT_EQ(rig.socket.address(), "10.0.0.9");
    EXPECT_EQ(rig.socket.port(), 4001);
    rig.eth.disconnect();

    rig.item("connectAction")->trigger();
    rig.eth.connectToUnit(); // the dialog's Connect button
    EXPECT_EQ(rig.socket.address(), "127.0.0.1");
    EXPECT_EQ(rig.socket.port(), 3000);
}

TEST(PortNames, OtherPortEntryCallsItsHook) {
    WindowRig rig;
    int calls = 0;
    rig.window.hooks.otherPort = [&] { ++calls; };
    // One trigger gives exactly one call to the hook.
    rig.item("otherPortAction")->trigger();
    EXPECT_EQ(calls, 1);
}

} // namespace
