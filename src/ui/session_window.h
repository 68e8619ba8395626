#pragma once
// The Session window: the whole text the unit sent since the windows opened (a SessionLog),
// with find (Ctrl+F, next and previous, wrapping, "Not found"), copy, a time stamp at the
// start of each received line when asked, and Save, which writes the session as a
// transcript. It only reads the log: nothing typed or done here goes to the unit.
//
// New text is gathered and shown every kFlushMs in one insertion at the end, and only
// while the window is on view, so a unit that sends byte by byte costs one layout of the
// new lines per interval. Toggling the stamps lays out the kept lines again once.

#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zarvex {

class SessionLog;

class SessionWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFlushMs = 100;
    static constexpr const char* kNotFound = "Not found";
    static constexpr const char* kWrapped = "Search wrapped";
    // The stamp in front of each line: the local time the line began.
    static constexpr const char* kStampFormat = "HH:mm:ss.zzz ";

    explicit SessionWindow(SessionLog& log, QWidget* parent = nullptr);
    ~SessionWindow() override;

    // The Session entry of the menu bar: shows the window, or brings it to the front.
    void showAndRaise();

    // Shows what the log gained since the last time; the timer calls it.
    void flush();
    // Selects the next (or previous) place of the find box's text, from the selection,
    // going round the end once; false and "Not found" when the text is nowhere.
    bool findNext();
    bool findPrevious();
    void setStampsShown(bool on);
    bool stampsShown() const;
    // Writes the session as a transcript; the window says how it went.
    bool saveTo(const QString& path);
    // Copies the selection to the clipboard.
    void copySelection();

    // The save dialog; tests replace it. Returns an empty path for Cancel.
    std::function<QString(const QString& suggested)> chooseSavePath;

    // For the tests: what the text pane holds, its selection, the find box and the notes.
    QString shownText() const;
    QString selectedText() const;
    QLineEdit& findBox() { return *findEdit_; }
    QString findNote() const;
    QString statusNote() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    bool find(bool backward);
    void save();
    void relayout();
    void dropShownLines(std::uint64_t count);
    void updateStatus();

    SessionLog& log_;
    QTimer flushTimer_;
    // The lines on view: from number shownFirst_ of the session, shownCount_ of them; of the
    // last, lastShownBytes_ bytes (it may still grow), and whether its line end is shown
    // (a line's end shows once the line is complete, its successor's stamp with the successor).
    std::uint64_t shownFirst_ = 0;
    std::uint64_t shownCount_ = 0;
    std::size_t lastShownBytes_ = 0;
    bool lastEnded_ = false;
    QString saveNote_;

    QPlainTextEdit* text_ = nullptr;
    QLineEdit* findEdit_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QLabel* findNote_ = nullptr;
    QCheckBox* stamps_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace zarvex
