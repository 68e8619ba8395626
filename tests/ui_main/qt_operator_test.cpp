// The Qt operator: the filter of the open dialog in Qt's form, message texts, and the
// boxes themselves (title, buttons, owner), answered while they are open.

#include "ui/main_window.h"
#include "ui/qt_operator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zarvex;

namespace {

// Each case maps a filter of "name|patterns" pairs to Qt's "name (patterns)" form joined by ";;".
// A name that already holds its patterns in brackets is kept as it is, "*.*" becomes "*", and ";"
// between patterns becomes a space. A name with an empty pattern still gets empty brackets, and a
// name with no "|" at all yields an empty filter.
TEST(QtOperator, FilterInQtForm) {
    struct Case {
        std::string windows;
        QString qt;
    };
    const std::vector<Case> cases = {
        {"Script files (*.sld)|*.sld|All files (*.*)|*.*", "Script files (*.sld);;All files (*)"},
        {"Images|*.bin;*.hex", "Images (*.bin *.hex)"},
        {"Odd|", "Odd ()"},
        {"dangling", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtOperator::qtNameFilter(c.windows), c.qt) << c.windows;
}

TEST(QtOperator, MessageLineEndsBecomeLineFeeds) {
    // A lone "\r" and a "\r\n" pair each become one "\n", so Windows-style and old-style line ends
    // give the same text.
    EXPECT_EQ(QtOperator::messageText("File upload in progress.\rAre you sure?"),
              "File upload in progress.\nAre you sure?");
    EXPECT_EQ(QtOperator::messageText("a\r\nb"), "a\nb");
}

// Answers the next modal box by pressing the button with `answer`, noting what it showed.
struct BoxAnswer {
    QString title, text;
    QStringList buttons;
    QWidget* owner = nullptr;
    bool plain = false;
    bool hasIcon = true;

    // Call this before the blocking call that opens the box. The zero-delay timer fires only once
    // the box's own modal event loop runs, and by then the box is the active modal widget.
    void answerNext(QMessageBox::StandardButton answer) {
        QTimer::singleShot(0, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text().remove('&');
            owner = box->parentWidget();
            plain = box->textFormat() == Qt::PlainText;
            hasIcon = box->icon() != QMessageBox::NoIcon;
            box->button(answer)->click();
        });
    }
};

TEST(QtOperator, BoxesCarryTheirTitlesButtonsAndOwner) {
    QtOperator op;
    // The boxes need a main window that can own them; the yes/no case below checks that they are
    // owned by it.
    MainWindow mainWindow;
    {
        BoxAnswer a;
        a.answerNext(QMessageBox::Ok);
        op.showMessage("Error! <b>not markup</b>");
        EXPECT_EQ(a.title, "Zarvex");
        EXPECT_EQ(a.text, "Error! <b>not markup</b>");
        EXPECT_TRUE(a.plain);
        EXPECT_FALSE(a.hasIcon);
    }
    {
        BoxAnswer cancel;
        cancel.answerNext(QMessageBox::Cancel);
        EXPECT_FALSE(op.askOkCancel("Zarvex", "Continue?"));
        // Sorted first because the order of the buttons follows the platform's button layout.
        cancel.buttons.sort();
        EXPECT_EQ(cancel.buttons, (QStringList{"Cancel", "OK"}));
        EXPECT_FALSE(cancel.hasIcon);
        BoxAnswer ok;
        ok.answerNext(QMessageBox::Ok);
        EXPECT_TRUE(op.askOkCancel("Zarvex", "Continue?"));
    }
    {
        BoxAnswer a;
        a.answerNext(QMessageBox::No);
        EXPECT_FALSE(op.askYesNo("Loader GUI : Confirm Exit", "File upload in progress.\rAre you sure?"));
        EXPECT_EQ(a.title, "Loader GUI : Confirm Exit");
        EXPECT_EQ(a.text, "File upload in progress.\nAre you sure?");
        EXPECT_EQ(a.owner, &mainWindow) << "owned by the main window";
        // The same recorder is reused: the scalar fields are overwritten, but another button list
        // is appended to the one already recorded.
        a.answerNext(QMessageBox::Yes);
        EXPECT_TRUE(op.askYesNo("t", "q"));
    }
}

} // namespace
