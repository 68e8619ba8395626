/*
 * Lays out a fixed-size tool window by absolute pixel positions, with no layout manager, and
 * serves the EthernetDialogView calls from its widgets. Until attach supplies a link, the buttons
 * do nothing, showing does not display the own address, focus loss checks nothing and closing is
 * always allowed; after it, clicks, address-box focus loss, showing and closing all go through the
 * link. Every box index is masked with & 3, so any index picks one of the four address boxes; for
 * example, 5 picks the second.
 */
#include "ui/ethernet_dialog.h"

#include "app/loader/branding.h"
#include "app/loader/link_presenter.h"
#include "link/ethernet_link.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>

namespace zarvex {

namespace {

// The single row of edits sits at this y; labels and buttons are placed relative to it.
constexpr int kRowY = 14;
constexpr int kEditHeight = 21;

} // namespace

EthernetDialog::EthernetDialog(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("ethernetDialog");
    setWindowTitle(kDesignEthernetCaption);
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(kClientWidth, kClientHeight);
    setModal(false);

    auto* addressLabel = new QLabel("IP Address", this);
    addressLabel->setObjectName("addressCaption");
    addressLabel->setGeometry(8, kRowY + 3, 60, 16);
    for (int i = 0; i < 4; ++i) {
        const QByteArray name = "addressBox" + QByteArray::number(i + 1);
        // Boxes 1 to 4 stand at x 72, 112, 152 and 192, each 33 wide and taking at most three
        // characters; the event filter sees their focus changes.
        QLineEdit* box = addEdit(name.constData(), 72 + 40 * i, 33, 3);
        box->setText(kDefaultUnitAddress[std::size_t(i)]);
        box->installEventFilter(this);
        addressBoxes_[std::size_t(i)] = box;
    }
    auto* portLabel = new QLabel("Port ", this);
    portLabel->setObjectName("portCaption");
    portLabel->setGeometry(238, kRowY + 3, 30, 16);
    // The port box takes five characters at most.
    portBox_ = addEdit("portBox", 270, 49, 5);
    portBox_->setText(kDefaultUnitPort);

    connectButton_ = new QPushButton("Connect ", this);
    connectButton_->setObjectName("connectButton");
    connectButton_->setGeometry(326, kRowY - 2, 64, 25);
    disconnectButton_ = new QPushButton("Disconnect ", this);
    disconnectButton_->setObjectName("disconnectButton");
    disconnectButton_->setGeometry(326, kRowY + 26, 64, 25);
    // The Disconnect button starts hidden and never takes focus, so the tab order leaves it out.
    disconnectButton_->setFocusPolicy(Qt::NoFocus);
    disconnectButton_->setVisible(false);

    // Tab runs through the four address boxes, then the port box, then Connect.
    for (int i = 0; i < 3; ++i)
        setTabOrder(addressBoxes_[std::size_t(i)], addressBoxes_[std::size_t(i + 1)]);
    setTabOrder(addressBoxes_[3], portBox_);
    setTabOrder(portBox_, connectButton_);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName("statusBar");
    statusBar_->setSizeGripEnabled(false);
    // Without a layout, the status bar is placed by hand along the bottom 19 pixels.
    statusBar_->setGeometry(0, kClientHeight - 19, kClientWidth, 19);
    statusLabel_ = new QLabel(statusBar_);
    statusLabel_->setObjectName("statusLabel");
    statusBar_->addWidget(statusLabel_, 1);
}

QLineEdit* EthernetDialog::addEdit(const char* name, int x, int width, int maxLength) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setGeometry(x, kRowY, width, kEditHeight);
    edit->setMaxLength(maxLength);
    return edit;
}

void EthernetDialog::attach(EthernetLink& link) {
    link_ = &link;
    // Each click calls into the link held in link_ at that moment.
    connect(connectButton_, &QPushButton::clicked, this, [this] { link_->connectToUnit(); });
    connect(disconnectButton_, &QPushButton::clicked, this, [this] { link_->abortConnect(); });
}

QString EthernetDialog::statusText() const {
    return statusLabel_->text();
}

std::string EthernetDialog::addressBox(int i) const {
    return addressBoxes_[std::size_t(i & 3)]->text().toStdString();
}

void EthernetDialog::setAddressBox(int i, const std::string& text) {
    addressBoxes_[std::size_t(i & 3)]->setText(QString::fromStdString(text));
}

std::string EthernetDialog::portBox() const {
    return portBox_->text().toStdString();
}

void EthernetDialog::setPortBox(const std::string& text) {
    portBox_->setText(QString::fromStdString(text));
}

void EthernetDialog::setControlsEnabled(bool on) {
    connectButton_->setEnabled(on);
    portBox_->setEnabled(on);
    for (QLineEdit* box : addressBoxes_)
        box->setEnabled(on);
}

void EthernetDialog::focusPortBox() {
    portBox_->setFocus(Qt::OtherFocusReason);
}

void EthernetDialog::focusAddressBox(int i) {
    addressBoxes_[std::size_t(i & 3)]->setFocus(Qt::OtherFocusReason);
}

void EthernetDialog::showDialog() {
    show();
    raise();
    activateWindow();
}

void EthernetDialog::setDialogStatus(const std::string& text) {
    statusLabel_->setText(QString::fromStdString(text));
}

void EthernetDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centring runs on every show; the own address is shown only once a link is attached.
    centreOnScreen();
    if (link_)
        showOwnAddress(*link_, *this);
}

void EthernetDialog::centreOnScreen() {
    // With no primary screen, the window keeps its position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool EthernetDialog::mayClose() const {
    // Closing is refused only while an attached link has a connect pending.
    return !link_ || !link_->connectPending();
}

void EthernetDialog::closeEvent(QCloseEvent* event) {
    // An ignored close event leaves the window open.
    if (mayClose())
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void EthernetDialog::reject() {
    if (mayClose())
        QDialog::reject();
}

// Leaving an address box for another control checks it. The focus also goes when the
// window loses activation, for instance to the check's own message box; that is not
// leaving the box, and checking then would stack one message on the other.
bool EthernetDialog::eventFilter(QObject* watched, QEvent* event) {
    // checkingBox_ stops a focus change made during checkAddressBox from starting a second check.
    if (event->type() == QEvent::FocusOut && link_ && !checkingBox_) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        const bool leftTheBox = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
        for (int i = 0; i < 4 && leftTheBox; ++i) {
            if (watched == addressBoxes_[std::size_t(i)]) {
                checkingBox_ = true;
                checkAddressBox(*link_, *this, i);
                checkingBox_ = false;
            }
        }
    }
    // The filter never consumes the event, so the box still gets its focus-out.
    return QDialog::eventFilter(watched, event);
}

} // namespace zarvex
