/*
 * Builds the "Other port" dialog: a table of the listed serial ports, a port text box, an editable
 * baud box and a hidden red error line. showPorts fills the table and keeps the list in ports_,
 * which problem() later checks usb: choices against. Each row carries, in its user data, the text
 * the box takes for that port. Clicking a row copies that text into the box, and double-clicking
 * also accepts. accept() runs problem() and keeps the dialog open, showing the reason, unless it
 * returns empty; in that case choice_ and baud_ hold the parsed port and rate.
 */
#include "ui/other_port_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <charconv>

namespace zarvex {

namespace {

// The long by-id links last, so that the state and the adapter's facts show without scrolling.
enum Column { DeviceColumn, ComColumn, StateColumn, ProductColumn, SerialColumn, UsbColumn, ByIdColumn };

QString localText(const std::string& text) {
    return QFile::decodeName(QByteArray::fromStdString(text));
}

// One line per item, so a port with several by-id links shows them stacked in one cell.
QString joined(const std::vector<std::string>& items) {
    QStringList list;
    for (const std::string& item : items)
        list << localText(item);
    return list.join("\n");
}

// What the box takes for a listed port: its first by-id link, which names the adapter
// wherever it is plugged in, else its device.
QString portTextOf(const PortFacts& port) {
    return localText(port.byId.empty() ? port.device : port.byId.front());
}

} // namespace

OtherPortDialog::OtherPortDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("otherPortDialog");
    setWindowTitle("Other port");
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(new QLabel("Serial ports on this computer:", this));
    portList_ = new QTreeWidget(this);
    portList_->setObjectName("portList");
    portList_->setHeaderLabels({"Device", "COM", "State", "Product", "Serial", "USB", "By-id link"});
    portList_->setRootIsDecorated(false);
    // Rows must be free to differ in height, since the by-id cell holds one line per link.
    portList_->setUniformRowHeights(false);
    portList_->setAllColumnsShowFocus(true);
    portList_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(portList_, 1);
    connect(portList_, &QTreeWidget::itemClicked, this, [this] { choosePortRow(); });
    // Activation fills the box and then goes through the validating accept(), so a row that cannot
    // be taken still leaves the dialog open with its reason.
    connect(portList_, &QTreeWidget::itemActivated, this, [this] {
        choosePortRow();
        accept();
    });

    auto* form = new QFormLayout;
    portEdit_ = new QLineEdit(this);
    portEdit_->setObjectName("portEdit");
    portEdit_->setPlaceholderText("/dev/ttyUSB0, usb:serial=..., tcp://HOST:PORT, rfc2217://HOST:PORT, sim");
    portEdit_->setToolTip("A device path or link, COM<n>, usb:KEY=VALUE (serial, vid, pid, location),\n"
                          "tcp://HOST:PORT, rfc2217://HOST:PORT, or sim (the simulated unit)");
    form->addRow("Port:", portEdit_);
    baudBox_ = new QComboBox(this);
    baudBox_->setObjectName("baudBox");
    // Editable, so any rate can be typed; problem() parses whatever text is there.
    baudBox_->setEditable(true);
    for (const int rate : kBaudRates)
        baudBox_->addItem(QString::number(rate));
    form->addRow("Baud:", baudBox_);
    layout->addLayout(form);

    errorLabel_ = new QLabel(this);
    errorLabel_->setObjectName("portError");
    errorLabel_->setWordWrap(true);
    QPalette red = errorLabel_->palette();
    red.setColor(QPalette::WindowText, QColor(190, 0, 0));
    errorLabel_->setPalette(red);
    errorLabel_->setVisible(false);
    layout->addWidget(errorLabel_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("Open");
    buttons->button(QDialogButtonBox::Ok)->setObjectName("openButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &OtherPortDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Only user typing emits textEdited, not setText, so choosePortRow hides the error itself.
    connect(portEdit_, &QLineEdit::textEdited, errorLabel_, &QWidget::hide);
    resize(820, 360);
}

void OtherPortDialog::showPorts(const std::vector<PortFacts>& ports, const std::string& inUse) {
    ports_ = ports;
    // Read before clear() so the row whose user text equals the box can become current again. For
    // example, with "/dev/ttyUSB0" in the box, a port with no by-id link and that device is
    // reselected.
    const QString chosen = portEdit_->text();
    portList_->clear();
    for (const PortFacts& port : ports) {
        auto* row = new QTreeWidgetItem(portList_);
        row->setText(DeviceColumn, localText(port.device));
        row->setText(ComColumn, port.comNumber > 0 ? QString("COM%1").arg(port.comNumber) : QString());
        row->setText(ByIdColumn, joined(port.byId));
        row->setText(UsbColumn, localText(usbIdText(port)));
        row->setText(ProductColumn, localText(productText(port)));
        row->setText(SerialColumn, localText(port.serialNumber));
        // inUse is matched against the device path, not against the by-id text the row carries.
        row->setText(StateColumn, port.device == inUse ? kInUseText : localText(portStateText(port)));
        row->setData(DeviceColumn, Qt::UserRole, portTextOf(port));
        if (row->data(DeviceColumn, Qt::UserRole).toString() == chosen)
            portList_->setCurrentItem(row);
    }
    if (ports.empty()) {
        auto* row = new QTreeWidgetItem(portList_);
        row->setText(DeviceColumn, "No serial ports found.");
        // With no flags this row cannot be enabled, so choosePortRow ignores it.
        row->setFlags(Qt::NoItemFlags);
    }
}

void OtherPortDialog::choosePortRow() {
    const QTreeWidgetItem* row = portList_->currentItem();
    // There may be no current row, or it may be the "No serial ports found." placeholder.
    if (!row || !(row->flags() & Qt::ItemIsEnabled))
        return;
    portEdit_->setText(row->data(DeviceColumn, Qt::UserRole).toString());
    errorLabel_->hide();
}

void OtherPortDialog::setPortText(const QString& text) {
    portEdit_->setText(text);
}

void OtherPortDialog::setBaud(int baud) {
    baudBox_->setCurrentText(QString::number(baud));
}

// Checks run in this order: empty text, text that readPortText cannot read, a device path absent
// here, and a usb: key that pickPort cannot match among ports_ (empty until showPorts has run).
// The rate is checked last. choice_ and baud_ change only when every check passes.
std::string OtherPortDialog::problem() {
    const std::string text = portEdit_->text().trimmed().toStdString();
    if (text.empty())
        return "Give a port: a device path, usb:KEY=VALUE, tcp://HOST:PORT, rfc2217://HOST:PORT or sim.";
    PortReading reading = readPortText(text);
    if (!reading.choice)
        return reading.error;
    const PortChoice& choice = *reading.choice;
    // Only device paths are checked for existence here; other kinds, apart from usb:, pass without
    // a presence check.
    if (choice.kind == PortChoice::Kind::Device && !QFileInfo::exists(localText(choice.device)))
        return choice.device + ": no such device on this computer";
    if (choice.kind == PortChoice::Kind::Usb) {
        const PortPick pick = pickPort(choice.usb, ports_);
        if (pick.device.empty())
            return pick.error;
    }
    const std::string rate = baudBox_->currentText().trimmed().toStdString();
    int baud = 0;
    // The whole text must parse. "9600x" stops early at x, so end differs; "0" and "-5" fail baud
    // < 1; a number too large for int gives result_out_of_range.
    const auto [end, ec] = std::from_chars(rate.data(), rate.data() + rate.size(), baud);
    if (ec != std::errc() || end != rate.data() + rate.size() || baud < 1)
        return "The baud rate is a whole number of bits per second, not '" + rate + "'.";
    choice_ = choice;
    baud_ = baud;
    return {};
}

void OtherPortDialog::accept() {
    const std::string why = problem();
    if (!why.empty()) {
        errorLabel_->setText(localText(why));
        errorLabel_->setVisible(true);
        return;
    }
    errorLabel_->hide();
    QDialog::accept();
}

QString OtherPortDialog::errorText() const {
    // Empty while no error is shown.
    return errorLabel_->isHidden() ? QString() : errorLabel_->text();
}

} // namespace zarvex
