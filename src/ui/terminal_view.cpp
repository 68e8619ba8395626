/*
 * Draws a TerminalScreen inside a scroll area and sends typed keys back to the unit. write() hands
 * bytes to the screen, beeps once when it reports bell bytes, and re-ranges the scroll bars.
 * paintEvent draws kRows lines from the vertical bar's value, then the blinking underline cursor.
 * The vertical range is the scroll-back size, so its maximum is the live screen, and several
 * methods test value >= maximum to keep following the bottom. keyByte turns keys into single
 * bytes, which pass through onKeyTyped before reaching the bound serial port.
 */
#include "ui/terminal_view.h"

#include "platform/serial_port.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace zarvex {

namespace {

constexpr int kMargin = 2;
constexpr char kCarriageReturn = 13;
constexpr char kBackspaceKey = 8;
constexpr char kEscapeKey = 27;
// Shown for bytes 0x80 to 0x9F, which have no glyph of their own.
constexpr char16_t kHighControlGlyph = 0x00B7;

// Printable ASCII from space to tilde; paintLine draws consecutive bytes of this kind as one
// string.
bool isAscii(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7F;
}

} // namespace

const QColor TerminalView::kDefaultText = QColor(192, 192, 192);
const QColor TerminalView::kDefaultBackground = QColor(0, 0, 0);

QFont TerminalView::defaultFont() {
    QFont font;
    font.setFamilies({"Courier New", "Liberation Mono", "DejaVu Sans Mono"});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(12);
    return font;
}

TerminalView::TerminalView(QWidget* parent) : QAbstractScrollArea(parent), font_(defaultFont()) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    // The timer flips cursorOn_ on each tick, so at 250 ms the cursor is shown for 250 ms and
    // hidden for 250 ms.
    blink_.setInterval(kCursorBlinkMs);
    connect(&blink_, &QTimer::timeout, this, [this] {
        cursorOn_ = !cursorOn_;
        viewport()->update();
    });
    blink_.start();
    // Starts at the bottom; with no scroll-back yet the vertical range is 0 to 0.
    updateScrollBars(true);
}

QChar TerminalView::glyph(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kHighControlGlyph);
    if (byte < 0x20 || byte == 0x7F)
        return QChar(kHighControlGlyph);       // the screen never stores these; be safe anyway
    return QChar(static_cast<char16_t>(byte)); // ASCII and Latin-1
}

void TerminalView::write(std::string_view bytes) {
    if (bytes.empty())
        return;
    QScrollBar* bar = verticalScrollBar();
    // Sampled before the screen grows: once new lines enter the scroll-back the maximum rises, and
    // a bar left at the old maximum would no longer be at the bottom.
    const bool atBottom = bar->value() >= bar->maximum();
    // One beep for a block, however many BEL bytes it holds.
    if (screen_.write(bytes) > 0)
        QApplication::beep();
    // New output follows the bottom unless the operator is reading the scroll-back.
    updateScrollBars(atBottom);
    // Output shows the cursor at once instead of waiting for the next blink tick.
    cursorOn_ = true;
    viewport()->update();
}

void TerminalView::clearAll() {
    screen_.clear();
    updateScrollBars(true);
    viewport()->update();
}

void TerminalView::setBackgroundColor(const QColor& color) {
    background_ = color;
    viewport()->update();
}

void TerminalView::setTextColor(const QColor& color) {
    text_ = color;
    viewport()->update();
}

void TerminalView::setTerminalFont(const QFont& font) {
    font_ = font;
    // A new font changes charWidth and lineHeight, so the horizontal range is recomputed; the
    // vertical position is kept unless it was at the bottom.
    updateScrollBars(verticalScrollBar()->value() >= verticalScrollBar()->maximum());
    viewport()->update();
}

QString TerminalView::screenText() const {
    QStringList lines;
    // Indices below historySize() are scroll-back; from there to lineCount() is the live screen.
    // Lines that come out empty at the end are then dropped.
    for (int i = screen_.historySize(); i < screen_.lineCount(); ++i) {
        QString line;
        for (char c : screen_.lineBytes(i))
            line += glyph(static_cast<unsigned char>(c));
        lines << line;
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join('\n');
}

int TerminalView::lineHeight() const {
    // Clamped to 1 so that rows stay apart even for a font that reports no height.
    return std::max(1, QFontMetrics(font_).height());
}

int TerminalView::charWidth() const {
    // The advance of M is used as the cell width; with a fixed-pitch font every printable glyph
    // has it.
    return std::max(1, QFontMetrics(font_).horizontalAdvance(QLatin1Char('M')));
}

void TerminalView::updateScrollBars(bool followBottom) {
    QScrollBar* vertical = verticalScrollBar();
    // One step is one line: value 0 shows the oldest kept line, value historySize() shows the live
    // screen.
    vertical->setRange(0, screen_.historySize());
    vertical->setPageStep(TerminalScreen::kRows);
    vertical->setSingleStep(1);
    if (followBottom)
        vertical->setValue(vertical->maximum());

    // Example, with 80 columns at 7 px: 560 plus two 2 px margins is 564 px, so in a 500 px
    // viewport the horizontal bar runs 0 to 64.
    const int textWidth = TerminalScreen::kColumns * charWidth() + 2 * kMargin;
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, textWidth - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(charWidth());
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars(verticalScrollBar()->value() >= verticalScrollBar()->maximum());
}

void TerminalView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), background_);
    painter.setFont(font_);
    painter.setPen(text_);
    const int first = verticalScrollBar()->value();
    // Clamped to lineCount() so that a screen shorter than kRows is not read past its last line.
    const int last = std::min(screen_.lineCount(), first + TerminalScreen::kRows);
    for (int line = first; line < last; ++line)
        paintLine(painter, line, kMargin + (line - first) * lineHeight());
    paintCursor(painter, first);
}

void TerminalView::paintLine(QPainter& painter, int lineIndex, int y) const {
    const TerminalScreen::Row& row = screen_.line(lineIndex);
    const int width = charWidth();
    // Shifting every column left by the horizontal bar's value scrolls the text sideways.
    const int x0 = kMargin - horizontalScrollBar()->value();
    const int baseline = y + QFontMetrics(font_).ascent();
    // Runs of ASCII go out as one string; other glyphs are placed cell by cell so that
    // a glyph from a fallback font cannot shift the columns after it.
    int column = 0;
    while (column < TerminalScreen::kColumns) {
        const unsigned char byte = row[static_cast<std::size_t>(column)];
        if (!isAscii(byte)) {
            painter.drawText(x0 + column * width, baseline, QString(glyph(byte)));
            ++column;
            continue;
        }
        int end = column;
        QString run;
        while (end < TerminalScreen::kColumns && isAscii(row[static_cast<std::size_t>(end)]))
            run += QLatin1Char(static_cast<char>(row[static_cast<std::size_t>(end++)]));
        // A run of only spaces draws nothing; the background fill already shows the blanks.
        if (!run.trimmed().isEmpty())
            painter.drawText(x0 + column * width, baseline, run);
        column = end;
    }
}

void TerminalView::paintCursor(QPainter& painter, int firstLine) const {
    if (!cursorOn_ || !hasFocus())
        return;
    // The cursor row counts from the live screen, so the scroll-back size is added to compare it
    // with line indices. When the operator has scrolled it out of view, nothing is drawn.
    const int line = screen_.historySize() + screen_.cursorRow();
    if (line < firstLine || line >= firstLine + TerminalScreen::kRows)
        return;
    const int x = kMargin - horizontalScrollBar()->value() + screen_.cursorColumn() * charWidth();
    const int y = kMargin + (line - firstLine) * lineHeight();
    // An underline about a sixth of a line tall, never thinner than 2 px: a 15 px line gives 2, an
    // 18 px line gives 3.
    const int thickness = std::max(2, lineHeight() / 6);
    painter.fillRect(x, y + lineHeight() - thickness, charWidth(), thickness, text_);
}

bool TerminalView::keyByte(const QKeyEvent& event, char& byte) {
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        byte = kCarriageReturn;
        return true;
    case Qt::Key_Backspace:
        byte = kBackspaceKey;
        return true;
    case Qt::Key_Escape:
        byte = kEscapeKey;
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false; // navigation stays with the window
    default:
        break;
    }
    const QString text = event.text();
    // Keys that give no text, several characters, or one above Latin-1 are not sent and go to the
    // base class instead.
    if (text.size() != 1 || text.at(0).unicode() > 0xFF)
        return false; // the unit's command language is 8-bit text
    byte = static_cast<char>(text.at(0).unicode());
    return true;
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    char key = 0;
    if (!keyByte(*event, key)) {
        QAbstractScrollArea::keyPressEvent(event); // page keys scroll the scroll-back
        return;
    }
    event->accept();
    sendTyped(key);
}

void TerminalView::sendTyped(char key) {
    if (onKeyTyped)
        onKeyTyped(key);
    // onKeyTyped sees the key first and may rewrite it. While the port is closed or unbound, keys
    // still reach the handler but go nowhere else.
    if (key == 0)
        return; // swallowed by the window's handler
    if (port_ && port_->isOpen())
        port_->putString(std::string_view(&key, 1));
}

// Without a handler, a double click clears both the screen and its scroll-back.
void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (onDoubleClick)
        onDoubleClick();
    else
        clearAll();
}

} // namespace zarvex
