/*
 * Shows a SessionLog's lines as text in a read-only pane and adds only what is new on each flush.
 * The log's onChanged callback starts a single-shot timer, and the timer flushes only while the
 * window is visible; showing the window flushes as well. shownFirst_, shownCount_, lastShownBytes_
 * and lastEnded_ record how much of the log the pane holds, so a flush can append the rest of a
 * growing last line and then new lines after it. A flush also drops lines the log no longer keeps.
 * Find, save and the status line each flush first, so they work on the latest text.
 */
#include "ui/session_window.h"

#include "ui/session_log.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvex {

namespace {

// Formats a time in milliseconds since the epoch as local time in kStampFormat, which ends in a
// space so the line's text follows it.
QString stampOf(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(SessionWindow::kStampFormat);
}

// Whole mebibytes, rounded down, from 1 MiB up, and bytes below that: 3,500,000 gives "3 MiB" and
// 512 gives "512 bytes".
QString sizeText(std::size_t bytes) {
    return bytes >= (std::size_t{1} << 20) ? QString("%1 MiB").arg(bytes >> 20)
                                           : QString("%1 bytes").arg(bytes);
}

} // namespace

SessionWindow::SessionWindow(SessionLog& log, QWidget* parent) : QWidget(parent, Qt::Window), log_(log) {
    setObjectName("sessionWindow");
    setWindowTitle("Session");
    build();
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushMs);
    // While the window is hidden, a timeout does nothing and the text waits for showEvent's flush.
    connect(&flushTimer_, &QTimer::timeout, this, [this] {
        if (isVisible())
            flush();
    });
    // If the timer is already running, nothing more is done, so a burst of changes within kFlushMs
    // leads to one flush.
    log_.onChanged = [this] {
        if (!flushTimer_.isActive())
            flushTimer_.start();
    };
    updateStatus();
}

SessionWindow::~SessionWindow() {
    // Clears the callback so the log cannot call into a window that has been destroyed.
    log_.onChanged = nullptr;
}

void SessionWindow::build() {
    findEdit_ = new QLineEdit(this);
    findEdit_->setObjectName("findEdit");
    findEdit_->setPlaceholderText("Find");
    findEdit_->setClearButtonEnabled(true);
    previousButton_ = new QPushButton("Previous", this);
    previousButton_->setObjectName("findPreviousButton");
    nextButton_ = new QPushButton("Next", this);
    nextButton_->setObjectName("findNextButton");
    findNote_ = new QLabel(this);
    findNote_->setObjectName("findNoteLabel");
    stamps_ = new QCheckBox("Time stamps", this);
    stamps_->setObjectName("stampsCheckBox");
    stamps_->setToolTip("The local time each received line began");
    copyButton_ = new QPushButton("Copy", this);
    copyButton_->setObjectName("copyButton");
    saveButton_ = new QPushButton("Save...", this);
    saveButton_->setObjectName("saveButton");

    text_ = new QPlainTextEdit(this);
    text_->setObjectName("sessionText");
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setUndoRedoEnabled(false);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    status_ = new QLabel(this);
    status_->setObjectName("sessionStatusLabel");
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* tools = new QHBoxLayout;
    tools->addWidget(findEdit_, 1);
    tools->addWidget(previousButton_);
    tools->addWidget(nextButton_);
    tools->addWidget(findNote_);
    tools->addStretch(1);
    tools->addWidget(stamps_);
    tools->addWidget(copyButton_);
    tools->addWidget(saveButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(text_, 1);
    layout->addWidget(status_);

    // Sized in lines and columns of the fonts in use, so that high-DPI screens and large
    // desktop fonts get a window of the same proportions.
    const QFontMetrics metrics(text_->font());
    // 100 widths of 'M' by 30 line spacings of the pane's fixed-width font.
    resize(metrics.horizontalAdvance(QLatin1Char('M')) * 100, metrics.lineSpacing() * 30);

    // Editing the find text clears the old note, so "Not found" or "Search wrapped" always refers
    // to the last search.
    connect(findEdit_, &QLineEdit::returnPressed, this, [this] { findNext(); });
    connect(findEdit_, &QLineEdit::textChanged, this, [this] { findNote_->clear(); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { findNext(); });
    connect(previousButton_, &QPushButton::clicked, this, [this] { findPrevious(); });
    // The stamp setting applies to every shown line, so a toggle lays out all the kept lines again
    // instead of changing only new ones.
    connect(stamps_, &QCheckBox::toggled, this, [this] { relayout(); });
    connect(copyButton_, &QPushButton::clicked, this, [this] { copySelection(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });

    auto* findKey = new QShortcut(QKeySequence::Find, this);
    connect(findKey, &QShortcut::activated, this, [this] {
        findEdit_->setFocus(Qt::ShortcutFocusReason);
        findEdit_->selectAll();
    });
    auto* nextKey = new QShortcut(QKeySequence::FindNext, this);
    connect(nextKey, &QShortcut::activated, this, [this] { findNext(); });
    auto* previousKey = new QShortcut(QKeySequence::FindPrevious, this);
    connect(previousKey, &QShortcut::activated, this, [this] { findPrevious(); });
}

void SessionWindow::showAndRaise() {
    show();
    raise();
    activateWindow();
}

void SessionWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    flush();
}

void SessionWindow::flush() {
    flushTimer_.stop();
    const std::deque<SessionLine>& lines = log_.lines();
    const std::uint64_t first = log_.firstNumber();
    // The log has dropped lines from its front since the last flush, so the same number of shown
    // lines goes too, capped at all of them; for example, shownFirst_ 10 and first 13 drop three.
    if (shownCount_ > 0 && shownFirst_ < first)
        dropShownLines(std::min<std::uint64_t>(first - shownFirst_, shownCount_));
    // An empty pane, at the start, after relayout or after everything was dropped, starts at the
    // log's first kept line.
    if (shownCount_ == 0)
        shownFirst_ = first;

    // Everything new goes in as one insertion at the end.
    const bool stamped = stamps_->isChecked();
    QString added;
    // Starts at the last shown line, because it may have grown since, or at shownFirst_ when
    // nothing is shown.
    std::uint64_t number = shownFirst_ + (shownCount_ > 0 ? shownCount_ - 1 : 0);
    const std::uint64_t end = first + lines.size();
    for (; number < end; ++number) {
        const SessionLine& line = lines[static_cast<std::size_t>(number - first)];
        const std::string_view bytes(line.bytes);
        // For the line already on view, only the bytes past lastShownBytes_ are added: with 5
        // shown and 8 now kept, bytes 5 to 7 are appended with no stamp.
        if (shownCount_ > 0 && number == shownFirst_ + shownCount_ - 1) {
            added += SessionLog::displayText(bytes.substr(std::min(lastShownBytes_, bytes.size())));
        } else {
            // A previous line without its line end gets the end before the new line starts.
            if (shownCount_ > 0 && !lastEnded_)
                added += QLatin1Char('\n');
            if (stamped)
                added += stampOf(line.startedMs);
            added += SessionLog::displayText(bytes);
            ++shownCount_;
            lastEnded_ = false;
        }
        lastShownBytes_ = bytes.size();
        // A line is complete once another line follows it or the log says its last line is closed;
        // only then does it get its line end, so an open line can keep growing on the same row.
        const bool complete = number + 1 < end || !log_.lastLineOpen();
        if (complete && !lastEnded_) {
            added += QLatin1Char('\n');
            lastEnded_ = true;
        }
    }
    if (!added.isEmpty()) {
        QScrollBar* bar = text_->verticalScrollBar();
        // Follows new text only if the view was already at the bottom; a reader scrolled up keeps
        // their place.
        const bool atEnd = bar->value() >= bar->maximum();
        QTextCursor cursor(text_->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(added);
        if (atEnd)
            bar->setValue(bar->maximum());
    }
    updateStatus();
}

void SessionWindow::dropShownLines(std::uint64_t count) {
    // Dropping all or more of the shown lines empties the pane; flush then sets shownFirst_ again
    // from the log.
    if (count >= shownCount_) {
        text_->clear();
        shownCount_ = 0;
        lastShownBytes_ = 0;
        lastEnded_ = false;
        return;
    }
    QTextCursor cursor(text_->document());
    cursor.movePosition(QTextCursor::Start);
    // Uses block number count as the start of the first kept line, which holds while each shown
    // line is one block.
    const QTextBlock keep = text_->document()->findBlockByNumber(static_cast<int>(count));
    cursor.setPosition(keep.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    shownFirst_ += count;
    shownCount_ -= count;
}

void SessionWindow::relayout() {
    // Resets the bookkeeping so the flush that follows writes every kept line again in the current
    // stamp setting.
    text_->clear();
    shownCount_ = 0;
    lastShownBytes_ = 0;
    lastEnded_ = false;
    flush();
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

void SessionWindow::setStampsShown(bool on) {
    stamps_->setChecked(on);
}

bool SessionWindow::stampsShown() const {
    return stamps_->isChecked();
}

bool SessionWindow::findNext() {
    return find(false);
}

bool SessionWindow::findPrevious() {
    return find(true);
}

bool SessionWindow::find(bool backward) {
    // Flushes first, so the search also covers text that is waiting for the timer.
    flush();
    const QString wanted = findEdit_->text();
    findNote_->clear();
    // An empty find box returns false and leaves the note blank.
    if (wanted.isEmpty())
        return false;
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // Searches from the current cursor or selection in the given direction.
    if (text_->find(wanted, flags))
        return true;
    // Round the end once: from the other end of the text.
    QTextCursor from(text_->document());
    // After a miss, searches once more from the start, or from the end when going backward; a
    // second miss means the text is nowhere.
    from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    const QTextCursor hit = text_->document()->find(wanted, from, flags);
    if (hit.isNull()) {
        findNote_->setText(kNotFound);
        return false;
    }
    text_->setTextCursor(hit);
    text_->ensureCursorVisible();
    findNote_->setText(kWrapped);
    return true;
}

void SessionWindow::copySelection() {
    text_->copy();
}

void SessionWindow::save() {
    // A name in the current directory made from the UTC time, for example
    // session-20240102T030405Z.txt.
    const QString suggested = QDir::current().filePath(
        QDateTime::currentDateTimeUtc().toString("'session-'yyyyMMdd'T'HHmmss'Z.txt'"));
    // A set chooseSavePath replaces the file dialog; either one returns an empty path for Cancel,
    // and then nothing is saved.
    const QString path = chooseSavePath ? chooseSavePath(suggested)
                                        : QFileDialog::getSaveFileName(this, "Save session", suggested,
                                                                       "Transcripts (*.txt);;All files (*)");
    if (!path.isEmpty())
        saveTo(path);
}

bool SessionWindow::saveTo(const QString& path) {
    // Flushes so the pane matches what is written.
    flush();
    QString error;
    const bool saved = log_.save(path, error);
    // The note stays in the status line until the next save replaces it.
    saveNote_ = saved ? QString("Saved to %1").arg(path) : QString("Not saved: %1").arg(error);
    updateStatus();
    return saved;
}

void SessionWindow::updateStatus() {
    QString text = QString("%1 lines").arg(log_.lines().size());
    // Mentions the log's limits only once lines have been dropped.
    if (log_.droppedLines() > 0)
        text += QString(", %1 earlier lines not kept (the session keeps the last %2 lines, %3)")
                    .arg(log_.droppedLines())
                    .arg(log_.limits().lines)
                    .arg(sizeText(log_.limits().bytes));
    if (!saveNote_.isEmpty())
        text += QStringLiteral(". ") + saveNote_;
    status_->setText(text);
}

QString SessionWindow::shownText() const {
    return text_->toPlainText();
}

QString SessionWindow::selectedText() const {
    return text_->textCursor().selectedText();
}

QString SessionWindow::findNote() const {
    return findNote_->text();
}

QString SessionWindow::statusNote() const {
    return status_->text();
}

} // namespace zarvex
