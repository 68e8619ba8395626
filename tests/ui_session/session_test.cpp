// The Session window over a scripted stream of received bytes: how the log cuts lines,
// what the window shows with and without time stamps, find, copy, save, the bounds of a
// long session, and that nothing done in it reaches the unit.

#include "ui/session_log.h"
#include "ui/session_window.h"
#include "ui/terminal_view.h"
#include "ui_main/window_rig.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zarvex;
using namespace zarvex::test;

namespace {

const std::int64_t kStart = QDateTime(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();

std::string text(const QString& s) {
    return s.toStdString();
}

QString stamp(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(SessionWindow::kStampFormat);
}

// Runs the event loop until `done` holds; a bound against hangs, never a measurement.
bool pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer patience;
    patience.start();
    while (!done() && patience.elapsed() < 5000) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return done();
}

// A session log on a bus, with a clock the test sets, and its window.
struct SessionRig {
    EventBus bus;
    std::int64_t now = kStart;
    SessionLog log;
    SessionWindow window{log};

    explicit SessionRig(SessionLimits limits = {}) : log(limits, [this] { return now; }) { log.follow(bus); }
    void receive(std::string_view bytes, std::int64_t atMs) {
        now = atMs;
        bus.publish(RxEvent{std::string(bytes)});
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const SessionLine& line : log.lines())
            out.push_back(line.bytes);
        return out;
    }
    QPlainTextEdit& pane() { return *window.findChild<QPlainTextEdit*>("sessionText"); }
    int selectedBlock() { return pane().textCursor().block().blockNumber(); }
};

TEST(SessionLog, CutsLinesAsTheyArriveInAnyPieces) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
        std::size_t lineBytes = 4096;
    };
    const std::vector<Case> cases = {
        {"CR LF and a prompt", {"Boot v2.06\r\n#"}, {"Boot v2.06\r\n", "#"}},
        {"CR LF split between two pieces", {"ab\r", "\ncd"}, {"ab\r\n", "cd"}},
        {"CR alone ends a line once the next byte is no LF", {"one\rtwo\r", "x"}, {"one\r", "two\r", "x"}},
        {"LF alone, and an empty line", {"a\n\nb"}, {"a\n", "\n", "b"}},
        {"byte by byte", {"o", "k", "\r", "\n", ">"}, {"ok\r\n", ">"}},
        {"binary without line ends is cut at the line bound", {"abcdefghij"}, {"abcd", "efgh", "ij"}, 4},
    };
    for (const Case& c : cases) {
        SessionRig rig(SessionLimits{100, 1000, c.lineBytes});
        for (const std::string& piece : c.pieces)
            rig.receive(piece, kStart);
        EXPECT_EQ(rig.lines(), c.lines) << c.name;
    }
}

TEST(SessionLog, ShowsControlBytesAsTheTerminalDoes) {
    EXPECT_EQ(text(SessionLog::displayText(std::string("\x1b[2J\tok\x07\r\n", 10))), "^[[2J\tok^G");
    EXPECT_EQ(SessionLog::displayText(std::string("a\0b\x7f\x85\xe9", 6)),
              QString("ab^?") + QChar(0x00B7) + QChar(0x00E9));
}

TEST(SessionWindow, ShowsTheTextWithAndWithoutTimeStamps) {
    SessionRig rig;
    rig.window.show();
    rig.receive("Boot v2.06\r\n#", kStart + 1250);
    rig.window.flush();
    rig.receive("LOADR\r\n>", kStart + 2000); // the prompt's line goes on, a new one begins
    rig.window.flush();
    EXPECT_EQ(text(rig.window.shownText()), "Boot v2.06\n#LOADR\n>");

    rig.window.setStampsShown(true);
    const QString stamped = stamp(kStart + 1250) + "Boot v2.06\n" + stamp(kStart + 1250) + "#LOADR\n" +
                            stamp(kStart + 2000) + ">";
    EXPECT_EQ(rig.window.shownText(), stamped);
    rig.receive("VER\r\n2.06\r\n", kStart + 3000); // still stamped as it arrives
    rig.window.flush();
    EXPECT_EQ(rig.window.shownText(), stamped + "VER\n" + stamp(kStart + 3000) + "2.06\n");

    rig.window.setStampsShown(false);
    EXPECT_EQ(text(rig.window.shownText()), "Boot v2.06\n#LOADR\n>VER\n2.06\n");
}

TEST(SessionWindow, GathersWhatArrivesAndShowsItInFewInsertions) {
    SessionRig rig;
    rig.window.show();
    int changes = 0;
    QObject::connect(rig.pane().document(), &QTextDocument::contentsChange,
                     [&](int, int, int) { ++changes; });
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string byte(1, i % 50 == 49 ? '\n' : char('a' + i % 26));
        rig.receive(byte, kStart + i);
        expected += byte;
    }
    EXPECT_EQ(changes, 0) << "nothing is laid out byte by byte";
    // The window's own timer shows it.
    EXPECT_TRUE(pumpUntil([&] { return text(rig.window.shownText()) == expected; }));
    EXPECT_LE(changes, 2);
    // While hidden nothing is laid out; on show it catches up.
    rig.window.hide();
    rig.receive("hidden\n", kStart + 5000);
    EXPECT_TRUE(pumpUntil([&] { return !rig.window.isVisible(); }));
    QTest::qWait(3 * SessionWindow::kFlushMs);
    EXPECT_EQ(text(rig.window.shownText()), expected);
    rig.window.show();
    EXPECT_EQ(text(rig.window.shownText()), expected + "hidden\n");
}

TEST(SessionWindow, FindsForwardBackwardRoundTheEndAndSaysWhenNotFound) {
    SessionRig rig;
    rig.window.show();
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    rig.receive("alpha one\r\nbeta two\r\nALPHA three\r\n#", kStart);

    // Ctrl+F puts the keys into the find box; Enter finds the next place.
    QTest::keyClick(&rig.window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(rig.window.findBox().hasFocus());
    QTest::keyClicks(&rig.window.findBox(), "alpha");
    QTest::keyClick(&rig.window.findBox(), Qt::Key_Return);
    EXPECT_EQ(text(rig.window.selectedText()), "alpha");
    EXPECT_EQ(rig.selectedBlock(), 0);

    struct Step {
        bool backward;
        int block;        // where the selection is after the step
        const char* note; // what the window says
    };
    const std::vector<Step> steps = {
        {false, 2, ""},                      // the next one, whatever its case
        {false, 0, SessionWindow::kWrapped}, // round the end to the first
        {true, 2, SessionWindow::kWrapped},  // backward from the first: round to the last
        {true, 0, ""},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        EXPECT_TRUE(s.backward ? rig.window.findPrevious() : rig.window.findNext()) << "step " << i;
        EXPECT_EQ(rig.selectedBlock(), s.block) << "step " << i;
        EXPECT_EQ(text(rig.window.findNote()), s.note) << "step " << i;
    }

    rig.window.findBox().setText("gamma");
    EXPECT_FALSE(rig.window.findNext());
    EXPECT_EQ(text(rig.window.findNote()), SessionWindow::kNotFound);
    EXPECT_EQ(rig.selectedBlock(), 0) << "a miss leaves the selection where it was";
    // F3 finds again once the text is there.
    rig.receive("gamma\r\n", kStart + 10);
    QTest::keyClick(&rig.window, Qt::Key_F3);
    EXPECT_EQ(text(rig.window.selectedText()), "gamma");
    EXPECT_EQ(text(rig.window.findNote()), "");
}

TEST(SessionWindow, CopiesTheSelection) {
    SessionRig rig;
    rig.window.show();
    rig.receive("VER\r\n2.06\r\n#", kStart);
    rig.window.findBox().setText("2.06");
    ASSERT_TRUE(rig.window.findNext());
    QApplication::clipboard()->clear();
    rig.window.findChild<QPushButton*>("copyButton")->click();
    EXPECT_EQ(text(QApplication::clipboard()->text()), "2.06");
}

TEST(SessionWindow, SavesTheSessionAsATranscript) {
    QTemporaryDir dir;
    SessionRig rig;
    rig.window.show();
    rig.receive("Boot\r\n#", kStart + 1250);
    rig.receive(std::string("\x00\xff\\ok\r\n", 7), kStart + 2500);
    rig.window.setStampsShown(true); // the stamps on view change nothing in the file
    const std::string expected = "2026-12-13T08:00:00.000Z EV session opened\n"
                                 "2026-12-13T08:00:01.250Z RX Boot\\r\\n\n"
                                 "2026-12-13T08:00:01.250Z RX #\\x00\\xFF\\\\ok\\r\\n\n";

    // Through the Save button and its dialog, as the operator does; Cancel writes nothing.
    const QString path = dir.filePath("session.txt");
    QString suggested;
    rig.window.chooseSavePath = [&](const QString& offered) {
        suggested = offered;
        return QString();
    };
    rig.window.findChild<QPushButton*>("saveButton")->click();
    EXPECT_TRUE(suggested.endsWith(".txt")) << text(suggested);
    EXPECT_FALSE(QFile::exists(path));
    rig.window.chooseSavePath = [&](const QString&) { return path; };
    rig.window.findChild<QPushButton*>("saveButton")->click();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), expected);
    EXPECT_TRUE(rig.window.statusNote().contains("Saved to " + path)) << text(rig.window.statusNote());

    // A folder that is not there: said in the window, nothing written.
    const QString nowhere = dir.filePath("missing/session.txt");
    EXPECT_FALSE(rig.window.saveTo(nowhere));
    EXPECT_TRUE(rig.window.statusNote().contains("Not saved: ")) << text(rig.window.statusNote());
    EXPECT_FALSE(QFile::exists(nowhere));
}

TEST(SessionWindow, ALongSessionKeepsItsNewestLinesWithinBounds) {
    struct Case {
        const char* name;
        SessionLimits limits;
        int lines;          // "line NN\n" lines received, 8 bytes each
        bool hiddenBetween; // the window is hidden while the oldest lines go
    };
    const std::vector<Case> cases = {
        {"by line count", {10, 100000, 100}, 25, false},
        {"by bytes", {1000, 80, 100}, 25, false},
        {"while hidden", {10, 100000, 100}, 40, true},
    };
    for (const Case& c : cases) {
        SessionRig rig(c.limits);
        rig.window.show();
        for (int i = 0; i < c.lines; ++i) {
            rig.receive(QString("line %1\n").arg(i, 2, 10, QChar('0')).toStdString(), kStart + i * 1000);
            if (i == 3 && c.hiddenBetween)
                rig.window.hide();
            if (i % 3 == 0)
                rig.window.flush();
        }
        rig.window.show();
        rig.window.flush();
        EXPECT_LE(rig.log.lines().size(), c.limits.lines) << c.name;
        EXPECT_LE(rig.log.byteCount(), c.limits.bytes) << c.name;
        const std::uint64_t dropped = rig.log.droppedLines();
        EXPECT_EQ(dropped + rig.log.lines().size(), std::uint64_t(c.lines)) << c.name;
        ASSERT_GT(dropped, 0u) << c.name;

        // The window shows exactly the lines kept, oldest first.
        std::string kept;
        for (auto i = dropped; i < std::uint64_t(c.lines); ++i)
            kept += QString("line %1\n").arg(i, 2, 10, QChar('0')).toStdString();
        EXPECT_EQ(text(rig.window.shownText()), kept) << c.name;
        EXPECT_TRUE(rig.window.statusNote().contains(QString("%1 earlier lines not kept").arg(dropped)))
            << c.name << ": " << text(rig.window.statusNote());
        // And the transcript says so before the first line it still has.
        const std::string transcript = rig.log.transcriptText();
        EXPECT_NE(transcript.find(" EV " + std::to_string(dropped) + " earlier lines not kept\n"),
                  std::string::npos)
            << c.name;
        EXPECT_NE(transcript.find(QString(" RX line %1\\n\n").arg(dropped, 2, 10, QChar('0')).toStdString()),
                  std::string::npos)
            << c.name;
    }
}

// The Session window beside the main window on the loader's own links, opened from its menu
// entry: it follows what the unit sends through the link, and nothing typed or done in it
// goes to the unit, while keys typed into the terminal pane still do.
TEST(SessionWindow, NothingDoneInItReachesTheUnit) {
    WindowRig rig;
    SessionLog log;
    log.follow(rig.events);
    SessionWindow window(log);
    rig.window.hooks.showSession = [&window] { window.showAndRaise(); };
    int sent = 0;
    ScopedSubscription txWatch(rig.events,
                               [&](const Event& event) { sent += std::holds_alternative<TxEvent>(event); });
    rig.openSerial(1, nullptr);
    rig.port.unitSends("Boot v2.06\r\n#");
    rig.clock.processMessages();
    ASSERT_EQ(log.lines().size(), 2u);

    rig.item("sessionAction")->trigger();
    ASSERT_TRUE(window.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QPlainTextEdit& pane = *window.findChild<QPlainTextEdit*>("sessionText");
    pane.setFocus();
    QTest::keyClicks(&pane, "LOADR");
    QTest::keyClick(&pane, Qt::Key_Return);
    QTest::keyClick(&pane, Qt::Key_Backspace);
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(&window.findBox(), "Boot");
    QTest::keyClick(&window.findBox(), Qt::Key_Return);
    window.findChild<QCheckBox*>("stampsCheckBox")->click();
    window.findChild<QPushButton*>("copyButton")->click();
    QTemporaryDir dir;
    EXPECT_TRUE(window.saveTo(dir.filePath("s.txt")));
    rig.clock.processMessages();
    EXPECT_EQ(rig.port.written, "");
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(window.stampsShown());
    EXPECT_TRUE(window.shownText().contains("Boot v2.06\n") && window.shownText().endsWith("#"))
        << text(window.shownText());

    // The terminal pane keeps its rows and its keys, as before.
    EXPECT_EQ(rig.terminalText(), "Boot v2.06\n#");
    QTest::keyClick(&rig.terminal(), Qt::Key_A);
    EXPECT_EQ(rig.port.written, "a");
}

} // namespace
