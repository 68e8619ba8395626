// The main window's menu tree. Entries that belong to the link and to script selection
// only call the hooks; the terminal entries are this window's own.

#include "ui/main_window.h"

#include "platform/com_map.h"

#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

namespace zarvex {

namespace {

QMenu* namedMenu(QWidget* parent, const char* name, const QString& caption) {
    auto* menu = new QMenu(caption, parent);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(QString(name) + "Action");
    return menu;
}

template <typename F> QAction* namedItem(QMenu* menu, const char* name, const QString& caption, F&& onClick) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(name);
    QObject::connect(item, &QAction::triggered, menu, std::forward<F>(onClick));
    return item;
}

void namedSeparator(QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(name);
}

// Runs a hook if the composition root filled it in.
template <typename Hook, typename... Args> void call(const Hook& hook, Args... args) {
    if (hook)
        hook(args...);
}

} // namespace

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("mainMenuBar");

    QAction* exit = bar->addAction("Exit");
    exit->setObjectName("exitAction");
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* communication = namedMenu(bar, "communicationMenu", "Communication");
    bar->addMenu(communication);
    buildCommunicationMenu(communication);

    QMenu* terminal = namedMenu(bar, "terminalMenu", "Terminal");
    bar->addMenu(terminal);
    buildTerminalMenu(terminal);

    // Beside the classic menus: the runs the window has recorded.
    QAction* runs = bar->addAction("Runs");
    runs->setObjectName("runsAction");
    connect(runs, &QAction::triggered, this, [this] { call(hooks.showRuns); });

    // Beside the classic menus: everything received since the window opened.
    QAction* session = bar->addAction("Session");
    session->setObjectName("sessionAction");
    connect(session, &QAction::triggered, this, [this] { call(hooks.showSession); });
}

void MainWindow::buildCommunicationMenu(QMenu* communication) {
    rs232ConfigMenu_ = namedMenu(communication, "rs232ConfigMenu", "RS232 Config");
    communication->addMenu(rs232ConfigMenu_);
    QMenu* comPort = namedMenu(rs232ConfigMenu_, "comPortMenu", "COM Port");
    rs232ConfigMenu_->addMenu(comPort);
    buildComPortMenu(comPort);
    QMenu* baud = namedMenu(rs232ConfigMenu_, "baudMenu", "Baud");
    rs232ConfigMenu_->addMenu(baud);
    buildBaudMenu(baud);

    ethernetMenu_ = namedMenu(communication, "ethernetMenu", "Ethernet");
    communication->addMenu(ethernetMenu_);
    namedItem(ethernetMenu_, "disconnectAction", "Disconnect", [this] { call(hooks.disconnect); });
    connectAction_ =
        namedItem(ethernetMenu_, "connectAction", "Connect", [this] { call(hooks.showConnectDialog); });

    sendFileAction_ =
        namedItem(communication, "sendFileAction", "Send File", [this] { call(hooks.sendFile); });
    sendFileAction_->setVisible(false);
}

void MainWindow::buildComPortMenu(QMenu* comPort) {
    namedItem(comPort, "noPortAction", "None", [this] { call(hooks.selectNoPort); });
    // The COM entries share the menu with None and Search, so each is joined to the one handler.
    for (int port = kFirstComPort; port <= kLastComPort; ++port) {
        QAction* entry = comPort->addAction(QString("COM%1").arg(port));
        entry->setObjectName(QString("com%1Action").arg(port));
        entry->setData(port);
        connect(entry, &QAction::triggered, this, [this, entry] { onComEntry(entry); });
    }
    namedSeparator(comPort, "comPortSeparator");
    QAction* search =
        namedItem(comPort, "searchPortsAction", "Search", [this] { call(hooks.searchAllPorts); });
    search->setStatusTip("Look for prompt defined in INI file on COM 1 and COM 2");
    // Any port `zarvex run --port` takes: a device path or by-id link, usb:, tcp://, rfc2217://, sim.
    namedItem(comPort, "otherPortAction", "Other port...", [this] { call(hooks.otherPort); });
}

void MainWindow::onComEntry(QAction* entry) {
    call(hooks.selectPort, entry->data().toInt());
}

void MainWindow::buildBaudMenu(QMenu* baud) {
    struct BaudEntry {
        int rate;
        bool radio; // shows a mark while it is the rate in use
    };
    static constexpr BaudEntry kEntries[] = {
        {1200, false}, {2400, false}, {9600, true},    {19200, true},
        {38400, true}, {57600, true}, {115200, false},
    };
    baudRadioActions_ = new QActionGroup(baud);
    baudRadioActions_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const BaudEntry& entry : kEntries) {
        QAction* action = baud->addAction(QString::number(entry.rate));
        action->setObjectName(QString("baud%1Action").arg(entry.rate));
        action->setData(entry.rate);
        if (entry.radio) {
            action->setCheckable(true);
            baudRadioActions_->addAction(action);
        }
    }
    // Every entry of this menu is a rate.
    connect(baud, &QMenu::triggered, this, &MainWindow::onBaudEntry);
}

void MainWindow::onBaudEntry(QAction* entry) {
    call(hooks.selectBaud, entry->data().toInt());
    markBaud(baudRateLabel_->text()); // the mark shows the rate in use, whatever the click did
}

void MainWindow::markBaud(const QString& baud) {
    for (QAction* action : baudRadioActions_->actions())
        action->setChecked(action->text() == baud);
}

void MainWindow::buildTerminalMenu(QMenu* terminal) {
    terminalVisibleAction_ = namedItem(terminal, "terminalVisibleAction", "Visible", [this] {
        // Qt has already flipped the mark; the toggle decides from the state before the click.
        terminalVisibleAction_->setChecked(!terminalVisibleAction_->isChecked());
        toggleTerminalVisible();
    });
    terminalVisibleAction_->setCheckable(true);
    terminalVisibleAction_->setChecked(true);

    QMenu* background = namedMenu(terminal, "backgroundColorMenu", "Background Color");
    terminal->addMenu(background);
    buildColourMenu(background, ColourTarget::Background);

    QMenu* text = namedMenu(terminal, "textColorMenu", "Text Color");
    terminal->addMenu(text);
    buildColourMenu(text, ColourTarget::Text);
    text->menuAction()->setVisible(false);

    namedItem(terminal, "terminalFontAction", "Terminal Fonts...", [this] { chooseTerminalFont(); });
    namedItem(terminal, "clearTerminalAction", "Clear", [this] { terminalClear(); });
}

} // namespace zarvex
