// The port menu and the Other port dialog over made-up devices, for the README.

#include "screenshots_ports.h"

#include "platform/com_map.h"
#include "ui/main_window.h"
#include "ui/other_port_dialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>

#include <iostream>

namespace zarvex::test {

namespace {

// The devices of a bench: the on-board port, an FTDI adapter, a board with its own USB
// port (held by another program) and a pseudo-terminal put on COM 9.
std::vector<PortFacts> benchPorts() {
    // The on-board entry has only a device path and a COM number, while the other two also carry
    // by-id links and USB identity, so the menu gets entries both with and without those details.
    PortFacts onBoard;
    onBoard.device = "/dev/ttyS0";
    onBoard.comNumber = 1;

    PortFacts ftdi;
    ftdi.device = "/dev/ttyUSB0";
    ftdi.comNumber = 5;
    ftdi.byId = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"};
    ftdi.byPath = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"};
    ftdi.vendorId = 0x0403;
    ftdi.productId = 0x6001;
    ftdi.serialNumber = "A10K3XYZ";
    ftdi.manufacturer = "FTDI";
    ftdi.product = "FT232R USB UART";

    PortFacts board;
    board.device = "/dev/ttyACM0";
    board.comNumber = 11;
    board.byId = {"/dev/serial/by-id/usb-Velmora_Bench_Unit_VR0042-if00"};
    board.vendorId = 0x2341;
    board.productId = 0x0043;
    board.serialNumber = "VR0042";
    board.manufacturer = "Velmora";
    board.product = "Bench Unit";
    board.busy = true;
    return {onBoard, ftdi, board};
}

// Leaves every COM number on the default map while the pictures are made.
struct DefaultComMap {
    std::vector<std::pair<QByteArray, QByteArray>> saved;
    // Walks each COM number from kFirstComPort to kLastComPort and unsets its variable, saving any
    // that was set, so the menu and dialog see the default map whatever the environment running
    // the tests holds.
    DefaultComMap() {
        for (int n = kFirstComPort; n <= kLastComPort; ++n) {
            const QByteArray name = QByteArray::fromStdString(comVariableName(n));
            if (qEnvironmentVariableIsSet(name.constData())) {
                saved.emplace_back(name, qgetenv(name.constData()));
                qunsetenv(name.constData());
            }
        }
    }
    ~DefaultComMap() {
        for (const auto& [name, value] : saved)
            qputenv(name.constData(), value);
    }
};

bool savePixmap(const QPixmap& pixmap, const QDir& folder, const char* name) {
    const QString path = folder.filePath(name);
    if (pixmap.save(path))
        return true;
    std::cerr << "cannot write " << path.toStdString() << "\n";
    return false;
}

// QToolTip gives no handle to its window, so the tooltip is found among the top-level widgets by
// class name and visibility; nullptr when none is showing.
QWidget* shownTooltip() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return w;
    return nullptr;
}

// The COM Port menu open with COM5 under the pointer and its tooltip beside it.
bool renderPortMenu(const QDir& folder) {
    MainWindow window;
    window.showSerialPorts(benchPorts());
    // Both are looked up by object name, so these strings must match the names the main window
    // gives its menu and the COM5 entry.
    auto* menu = window.findChild<QMenu*>("comPortMenu");
    auto* com5 = window.findChild<QAction*>("com5Action");
    // COM5 is made active so it is drawn highlighted; events are processed before actionGeometry
    // is read so the popped-up menu is laid out.
    menu->popup(QPoint(0, 0));
    menu->setActiveAction(com5);
    QApplication::processEvents();
    const QRect entry = menu->actionGeometry(com5);
    QToolTip::showText(menu->mapToGlobal(entry.center() + QPoint(20, 12)), com5->toolTip(), menu);
    QApplication::processEvents();
    // The tooltip is a window of its own, so a grab of the menu leaves it out; each is grabbed
    // separately and the two are put together below.
    const QPixmap menuPicture = menu->grab();
    QWidget* tip = shownTooltip();
    const QPixmap tipPicture = tip ? tip->grab() : QPixmap();
    if (!tip)
        std::cerr << "the tooltip could not be taken; the menu shows its marks alone\n";
    QToolTip::hideText();
    menu->hide();

    // Example: an entry centred at x 60 with its bottom at 40 puts the tip at (80, 44); with a
    // 200×300 menu and a 150×30 tip the canvas is max(200, 230)+4 = 234 wide and max(300, 74)+4 =
    // 304 high.
    const QPoint tipAt(entry.center().x() + 20, entry.bottom() + 4);
    QPixmap canvas(std::max(menuPicture.width(), tipAt.x() + tipPicture.width()) + 4,
                   std::max(menuPicture.height(), tipAt.y() + tipPicture.height()) + 4);
    // A new QPixmap's contents are undefined, so it is filled with the window colour before
    // anything is drawn on it.
    canvas.fill(window.palette().color(QPalette::Window));
    QPainter painter(&canvas);
    painter.drawPixmap(0, 0, menuPicture);
    if (!tipPicture.isNull())
        painter.drawPixmap(tipAt, tipPicture);
    painter.end();
    return savePixmap(canvas, folder, "port_menu.png");
}

bool renderOtherPortDialog(const QDir& folder) {
    OtherPortDialog dialog;
    dialog.showPorts(benchPorts(), "/dev/ttyS0");
    dialog.setPortText("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
    dialog.setBaud(115200);
    dialog.show();
    dialog.repaint();
    QApplication::processEvents();
    return savePixmap(dialog.grab(), folder, "other_port_dialog.png");
}

} // namespace

bool renderPortScreens(const QDir& folder) {
    DefaultComMap defaults;
    // The menu's result is kept first so the dialog is rendered even when the menu fails; the
    // result is true only when both files were written.
    const bool menu = renderPortMenu(folder);
    return renderOtherPortDialog(folder) && menu;
}

} // namespace zarvex::test
