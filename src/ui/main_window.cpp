// The main window's controls, the side the presenter drives, its terminal and its show
// and close handlers.

#include "ui/main_window.h"

#include "ui/line_lights.h"
#include "ui/terminal_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>

namespace zarvex {

namespace {

const char* const kDesignCaption = "Velmora Research Inc. :- Zarvex";
// The row of lights and port labels inside the RS-232 group.
constexpr int kGroupRowY = 19;
constexpr int kRs232GroupWidth = 337;

// The window's fonts: the family the layout was drawn for where it is installed, then
// the closest families a Linux desktop usually has.
QFont windowFont() {
    QFont font;
    font.setFamilies({"MS Sans Serif", "Liberation Sans", "DejaVu Sans Condensed", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont headingFont() {
    QFont font;
    font.setFamilies({"Comic Sans MS", "Comic Neue", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(15);
    return font;
}

QString localText(std::string_view text) {
    return QFile::decodeName(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

// A label that reports a click (press and release on it), as the version label needs.
class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
        QLabel::mouseReleaseEvent(event);
    }
};

template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

QLabel* placedLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = named(new QLabel(text, parent), name);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// The controls' widths suit the font the layout was drawn for; a family that stands in
// for it may be wider, and a control must never cut its caption.
void fitCaption(QWidget* control) {
    const int needed = control->sizeHint().width();
    if (needed > control->width())
        control->resize(needed, control->height());
}

int rightOf(const QWidget* w, int gap) {
    return w->geometry().right() + 1 + gap;
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("mainWindow");
    setWindowTitle(kDesignCaption);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(windowFont());
    buildControls();
    buildMenus();
    markBaud(baudRateLabel_->text());
    setClientHeight(kDesignClientHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow() {
    if (busy_)
        QApplication::restoreOverrideCursor();
}

void MainWindow::buildControls() {
    client_ = named(new QWidget(this), "clientArea");
    client_->setAutoFillBackground(true);
    client_->setBackgroundRole(QPalette::Button); // the face colour of buttons
    setCentralWidget(client_);

    buildHeading();
    buildScriptButtons();
    buildRs232Group();

    ethernetCheckBox_ = named(new QCheckBox("Ethernet", client_), "ethernetCheckBox");
    ethernetCheckBox_->setGeometry(424, 86, 65, 17);
    fitCaption(ethernetCheckBox_);
    layoutPortLabels();
    ethernetCheckBox_->setEnabled(false);
    ethernetCheckBox_->setFocusPolicy(Qt::NoFocus);
    buildDeviceLabel();

    terminal_ = named(new TerminalView(client_), "terminal");
    terminal_->setGeometry(8, 120, 513, 281);
    terminal_->onKeyTyped = [this](char& key) { onTerminalKey(key); };
    terminal_->onDoubleClick = [this] { terminalClear(); };

    buildHiddenControls();

    buildStatusBar();
}

void MainWindow::buildHeading() {
    titleLabel_ = named(new QLabel("ZARVEX", client_), "titleLabel");
    titleLabel_->setGeometry(208, 8, 122, 20);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setFont(headingFont());
    QPalette black = titleLabel_->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    titleLabel_->setPalette(black);

    auto* version = named(new ClickLabel("Version : ", client_), "versionLabel");
    version->move(431, 10);
    version->adjustSize();
    version->onClick = [this] { toggleSendFileEntry(); };
    versionLabel_ = version;
}

void MainWindow::buildScriptButtons() {
    scriptButton_ = named(new QPushButton("Open script file to read and upload", client_), "scriptButton");
    scriptButton_->setGeometry(16, 38, 176, 25);
    fitCaption(scriptButton_);
    connect(scriptButton_, &QPushButton::clicked, this, [this] {
        if (hooks.pickScript)
            hooks.pickScript();
    });

    // Esc acts at once through an action of the window: a button's own shortcut clicks
    // only after a delay, and a run that blocks in its own waits would never see it.
    stopAction_ = named(new QAction("Stop", this), "stopAction");
    stopAction_->setShortcut(QKeySequence(Qt::Key_Escape));
    stopAction_->setShortcutContext(Qt::WindowShortcut);
    stopAction_->setEnabled(false);
    addAction(stopAction_);
    connect(stopAction_, &QAction::triggered, this, [this] {
        if (hooks.stop)
            hooks.stop();
    });
    stopButton_ = named(new QPushButton("Stop", client_), "stopButton");
    stopButton_->setGeometry(rightOf(scriptButton_, 8), 38, 60, 25);
    stopButton_->setToolTip("Stop the running script or file transfer (Esc)");
    stopButton_->setFocusPolicy(Qt::NoFocus);
    stopButton_->setVisible(false);
    connect(stopButton_, &QPushButton::clicked, stopAction_, &QAction::trigger);
}

void MainWindow::buildStatusBar() {
    statusBar_ = named(new QStatusBar(this), "statusBar");
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setFixedHeight(kStatusBarHeight);
    // The status line lives in a label of its own, so that a menu hint shown for a
    // moment never wipes it.
    statusLine_ = named(new QLabel(statusBar_), "statusLine");
    statusBar_->addWidget(statusLine_, 1);
    setStatusBar(statusBar_);
}

void MainWindow::buildRs232Group() {
    rs232Group_ = named(new QGroupBox("RS-232", client_), "rs232Group");
    rs232Group_->setGeometry(72, 72, kRs232GroupWidth, 42);

    struct LightPlace {
        LineLight** light;
        const char* name;
        const char* caption;
        const char* labelName;
        int x;
    };
    const LightPlace places[] = {
        {&txdLight_, "txdLight", "TXD", "txdLabel", 17},
        {&rxdLight_, "rxdLight", "RXD", "rxdLabel", 71},
        {&dcdLight_, "dcdLight", "DCD", "dcdLabel", 121},
        {&ctsLight_, "ctsLight", "CTS", "ctsLabel", 178},
    };
    QLabel* lastLightLabel = nullptr;
    for (const LightPlace& p : places) {
        *p.light = named(new LineLight(rs232Group_), p.name);
        (*p.light)->move(p.x, kGroupRowY + 1);
        lastLightLabel = placedLabel(rs232Group_, p.labelName, p.caption, p.x + 16, kGroupRowY);
    }
    lineLights_ = named(new LineLights(*ctsLight_, *dcdLight_, *rxdLight_, *txdLight_, this), "lineLights");

    portLabelsStart_ = rightOf(lastLightLabel, 8);
    comCaption_ = placedLabel(rs232Group_, "comCaption", "COM:", 0, kGroupRowY);
    comPortLabel_ = placedLabel(rs232Group_, "comPortLabel", "None", 0, kGroupRowY);
    baudCaption_ = placedLabel(rs232Group_, "baudCaption", "Baud:", 0, kGroupRowY);
    baudRateLabel_ = placedLabel(rs232Group_, "baudRateLabel", "38400", 0, kGroupRowY);
    layoutPortLabels();

    usePortCheckBox_ = named(new QCheckBox("Use COM", rs232Group_), "usePortCheckBox");
    usePortCheckBox_->setGeometry(250, 2, 80, 17);
    usePortCheckBox_->setFocusPolicy(Qt::NoFocus);
    usePortCheckBox_->setVisible(false);
    connect(usePortCheckBox_, &QCheckBox::toggled, this, [this](bool checked) {
        if (hooks.usePortToggled)
            hooks.usePortToggled(checked);
    });
}

void MainWindow::buildHiddenControls() {
    uploadButton_ = named(new QPushButton("Upload", client_), "uploadButton");
    uploadButton_->setGeometry(368, 48, 65, 16);
    uploadButton_->setFocusPolicy(Qt::NoFocus);
    uploadButton_->setVisible(false);
    connect(uploadButton_, &QPushButton::clicked, this, [this] {
        if (hooks.upload)
            hooks.upload();
    });

    // The timing test sits right of the client area's edge: only the Tab key reaches it.
    // Their captions are the ones they were designed with; no operator ever sees them.
    timingCommandEdit_ = named(new QLineEdit("OTPM? 1", client_), "timingCommandEdit");
    timingCommandEdit_->setGeometry(552, 16, 57, 21);
    timingCountEdit_ = named(new QLineEdit("100", client_), "timingCountEdit");
    timingCountEdit_->setGeometry(552, 40, 57, 21);
    timingTestButton_ = named(new QPushButton("Button1", client_), "timingTestButton");
    timingTestButton_->setGeometry(552, 64, 75, 25);
    connect(timingTestButton_, &QPushButton::clicked, this, [this] {
        if (hooks.timingTest)
            hooks.timingTest();
    });
    timingStartLabel_ = placedLabel(client_, "timingStartLabel", "Label8", 552, 96);
    timingEndLabel_ = placedLabel(client_, "timingEndLabel", "Label9", 552, 112);
}

void MainWindow::layoutPortLabels() {
    // Each label follows the one before, so that a stand-in font wider than the design's
    // pushes them along instead of stacking them on each other; the group grows as far
    // as the Ethernet box if they need it.
    int x = portLabelsStart_;
    for (QLabel* label : {comCaption_, comPortLabel_, baudCaption_, baudRateLabel_}) {
        label->adjustSize();
        label->move(x, kGroupRowY);
        x = rightOf(label, label == comPortLabel_ ? 8 : 2);
    }
    const int widest = ethernetCheckBox_ ? ethernetCheckBox_->x() - 6 - rs232Group_->x() : kRs232GroupWidth;
    rs232Group_->resize(std::clamp(x + 6, kRs232GroupWidth, std::max(widest, kRs232GroupWidth)),
                        rs232Group_->height());
}

void MainWindow::setClientHeight(int height) {
    clientHeight_ = height;
    client_->setFixedSize(kClientWidth, height - kStatusBarHeight);
    const int menuHeight = menuBar()->sizeHint().height();
    setFixedSize(kClientWidth, menuHeight + height);
}

void MainWindow::connectLogic(const MainWindowParts& parts) {
    parts_ = std::make_unique<MainWindowParts>(parts);
    terminal_->bindSerialPort(&parts.port);
    lineLights_->attach(&parts.port);
    watchSerialPort();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_ || event->spontaneous())
        return;
    shownOnce_ = true;
    if (hooks.firstShown)
        hooks.firstShown();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (hooks.mayClose && !hooks.mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

// --- MainWindowView and the terminal ---

void MainWindow::showStatus(const std::string& text) {
    statusLine_->setText(localText(text));
}

QString MainWindow::statusText() const {
    return statusLine_->text();
}

void MainWindow::setScriptButtonsEnabled(bool on) {
    buttonsOn_ = on;
    uploadButton_->setEnabled(on);
    scriptButton_->setEnabled(on);
    if (on)
        terminalFocus();
}

void MainWindow::terminalWrite(std::string_view bytes) {
    terminal_->write(bytes);
}

void MainWindow::terminalClear() {
    terminal_->clearAll();
}

void MainWindow::terminalSetEnabled(bool on) {
    terminal_->setEnabled(on);
}

void MainWindow::terminalFocus() {
    // A disabled or hidden terminal cannot take the focus; that is not an error.
    if (terminal_->isEnabled() && terminal_->isVisibleTo(this))
        terminal_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::setConfigMenuVisible(bool on) {
    rs232ConfigMenu_->menuAction()->setVisible(on);
}

void MainWindow::setEthernetMenuVisible(bool on) {
    ethernetMenu_->menuAction()->setVisible(on);
}

void MainWindow::setConfigMenuEnabled(bool on) {
    rs232ConfigMenu_->menuAction()->setEnabled(on);
}

void MainWindow::setEthernetMenuEnabled(bool on) {
    ethernetMenu_->menuAction()->setEnabled(on);
}

void MainWindow::setConnectEntryEnabled(bool on) {
    connectAction_->setEnabled(on);
}

bool MainWindow::connectEntryEnabled() const {
    return connectAction_->isEnabled();
}

void MainWindow::setEthernetChecked(bool on) {
    ethernetCheckBox_->setChecked(on);
    refreshDeviceLabel();
}

void MainWindow::setComNumberLabel(const std::string& text) {
    comPortLabel_->setText(localText(text));
    layoutPortLabels();
    refreshDeviceLabel();
}

std::string MainWindow::comNumberLabel() const {
    return comPortLabel_->text().toStdString();
}

void MainWindow::setComBaudLabel(const std::string& text) {
    baudRateLabel_->setText(localText(text));
    layoutPortLabels();
    markBaud(baudRateLabel_->text());
}

void MainWindow::setUsePortEnabled(bool on) {
    usePortCheckBox_->setEnabled(on);
}

void MainWindow::setLightsMonitoring(bool on) {
    lineLights_->setMonitoring(on);
    refreshDeviceLabel();
}

void MainWindow::setBusyCursor(bool busy) {
    // One cursor for the whole application, not a stack: setting it twice is harmless.
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// --- small handlers ---

void MainWindow::toggleSendFileEntry() {
    sendFileAction_->setVisible(!sendFileAction_->isVisible());
}

void MainWindow::setVersionText(const QString& text) {
    versionLabel_->setText(text);
    versionLabel_->adjustSize();
}

void MainWindow::setStopVisible(bool on) {
    stopButton_->setVisible(on);
    stopAction_->setEnabled(on); // otherwise Esc is a key for the unit
}

QString MainWindow::timingCountText() const {
    return timingCountEdit_->text();
}

void MainWindow::setTimingTimes(const QString& start, const QString& end) {
    timingStartLabel_->setText(start);
    timingStartLabel_->adjustSize();
    timingEndLabel_->setText(end);
    timingEndLabel_->adjustSize();
}

} // namespace zarvex
