// The main window's terminal handlers: its colours and font, the Visible entry, and the
// keys typed into it.

#include "ui/main_window.h"

#include "link/link_state.h"
#include "platform/client_socket.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "platform/serial_port.h"
#include "ui/line_lights.h"
#include "ui/terminal_view.h"

#include <QAction>
#include <QMenu>

#include <iterator>

namespace zarvex {

namespace {

constexpr char kBackspace = 8;
constexpr char kCarriageReturn = 13;

// The terminal's colours, numbered as the configuration file numbers them; Default
// stands for the terminal's own colour. The menus list them from Black to White, then
// Default below a separator.
struct TerminalColour {
    const char* name;
    QColor colour;
};
const TerminalColour kTerminalColours[] = {
    {"Default", QColor()},        {"Black", QColor(0, 0, 0)},  {"Red", QColor(255, 0, 0)},
    {"Green", QColor(0, 128, 0)}, {"Blue", QColor(0, 0, 255)}, {"White", QColor(255, 255, 255)},
};
constexpr int kDefaultColour = 0;
constexpr int kColourCount = int(std::size(kTerminalColours));

QColor colourOf(int number, const QColor& defaultColour) {
    return number == kDefaultColour ? defaultColour : kTerminalColours[number].colour;
}

bool validColour(int number) {
    return number >= 0 && number < kColourCount;
}

} // namespace

void MainWindow::toggleTerminalVisible() {
    // The terminal keeps its place: at 139 it lies below the edge, behind the status
    // bar, and still receives and keeps the focus.
    if (terminalVisibleAction_->isChecked()) {
        terminalVisibleAction_->setChecked(false);
        setClientHeight(kHiddenTerminalClientHeight);
    } else {
        terminalVisibleAction_->setChecked(true);
        setClientHeight(kShownTerminalClientHeight);
    }
}

void MainWindow::setTerminalBackground(int colour) {
    if (validColour(colour))
        terminal_->setBackgroundColor(colourOf(colour, TerminalView::kDefaultBackground));
}

void MainWindow::setTerminalTextColor(int colour) {
    if (!validColour(colour))
        return;
    terminal_->setTextColor(colourOf(colour, TerminalView::kDefaultText));
    terminal_->setTerminalFont(terminal_->terminalFont()); // redraw with the new colour
}

void MainWindow::buildColourMenu(QMenu* menu, ColourTarget target) {
    const bool background = target == ColourTarget::Background;
    auto addEntry = [&](int number) {
        const char* name = kTerminalColours[number].name;
        QAction* entry = menu->addAction(name);
        entry->setObjectName(QString(background ? "background%1Action" : "text%1Action").arg(name));
        entry->setData(number);
    };
    for (int number = kDefaultColour + 1; number < kColourCount; ++number)
        addEntry(number);
    menu->addSeparator()->setObjectName(background ? "backgroundColorSeparator" : "textColorSeparator");
    addEntry(kDefaultColour);
    // Every entry of this menu is a colour.
    connect(menu, &QMenu::triggered, this, [this, target](QAction* entry) { onColourEntry(target, entry); });
}

void MainWindow::onColourEntry(ColourTarget target, QAction* entry) {
    const int number = entry->data().toInt();
    if (target == ColourTarget::Background)
        setTerminalBackground(number);
    else
        setTerminalTextColor(number);
}

void MainWindow::chooseTerminalFont() {
    if (!parts_)
        return;
    const QFont font = terminal_->terminalFont();
    FontChoice current;
    current.family = font.family().toStdString();
    current.pixelSize = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    current.bold = font.bold();
    current.italic = font.italic();
    current.rgb = terminal_->textColor().rgb() & 0xFFFFFFu;
    const std::optional<FontChoice> chosen = parts_->op.chooseFont(current);
    if (!chosen)
        return; // Cancel changes nothing
    QFont next = font;
    next.setFamilies({QString::fromStdString(chosen->family)});
    if (chosen->pixelSize > 0)
        next.setPixelSize(chosen->pixelSize);
    next.setBold(chosen->bold);
    next.setItalic(chosen->italic);
    terminal_->setTextColor(QColor::fromRgb(chosen->rgb | 0xFF000000u));
    terminal_->setTerminalFont(next);
}

void MainWindow::keepAliveOff() {
    parts_->keepAlive.setEnabled(false);
    parts_->state.keepAliveAllowed = false;
}

void MainWindow::onTerminalKey(char& key) {
    if (!parts_)
        return;
    if (hooks.uploading && hooks.uploading()) {
        key = 0;
        showStatus(kTypingHeldStatus);
        return;
    }
    keepAliveOff(); // from the first keystroke on, until a script run or file send
    if (key == kBackspace && parts_->port.isOpen()) {
        key = 0; // the terminal must not send it as well
        parts_->port.putString("\b \b");
        return;
    }
    if (parts_->socket.active())
        sendKeyOverEthernet(key);
    // Otherwise the terminal sends the key to the serial port itself and the unit echoes it.
}

void MainWindow::sendKeyOverEthernet(char key) {
    ClientSocket& socket = parts_->socket;
    if (socket.sendBuf(&key, 1) != 1)
        socket.sendBuf(&key, 1); // one more try, then let it go
    terminal_->write(std::string_view(&key, 1));
    if (key == kCarriageReturn)
        terminal_->write("\n");
}

void MainWindow::watchSerialPort() {
    SerialPort& port = parts_->port;
    // Others may watch the port too: keep their handlers running.
    port.onReceived = [this, previous = std::move(port.onReceived)](std::string_view bytes) {
        if (previous)
            previous(bytes);
        terminal_->write(bytes);
        lineLights_->noteReceived();
    };
    port.onSent = [this, previous = std::move(port.onSent)](int count) {
        if (previous)
            previous(count);
        if (count > 0)
            lineLights_->noteSent();
    };
}

} // namespace zarvex
