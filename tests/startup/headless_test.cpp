// The headless run's side of the operator: its answers to questions, what it prints
// where, and the command line that sets it up.

#include "app/loader/headless_views.h"
#include "app/loader/options.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace zarvex;

namespace {

TEST(HeadlessOperator, AnswersAsPresetAndPrintsQuestionAndAnswer) {
    struct Case {
        std::optional<bool> answerOk;
        bool okCancel;
        bool yesNo;
        std::string okLine;
        std::string yesLine;
    };
    // No preset answer and a preset of false both decline (Cancel, No); true accepts (OK, Yes).
    // Each answer line names where the answer came from.
    const std::vector<Case> cases = {
        {std::nullopt, false, false, "Answer: Cancel (no --answer given)", "Answer: No (no --answer given)"},
        {false, false, false, "Answer: Cancel (--answer cancel)", "Answer: No (--answer cancel)"},
        {true, true, true, "Answer: OK (--answer ok)", "Answer: Yes (--answer ok)"},
    };
    for (const Case& c : cases) {
        std::ostringstream err;
        HeadlessOperator op(c.answerOk, err);
        EXPECT_EQ(op.askOkCancel("Zarvex", "Load the image?"), c.okCancel);
        EXPECT_EQ(op.askYesNo("Loader GUI : Confirm Exit", "File upload in progress.\rAre you sure?"),
                  c.yesNo);
        // Each question prints as "Question: title: text" followed by its answer line; the "\r" in
        // the text comes out as a newline.
        EXPECT_EQ(err.str(),
                  "Question: Zarvex: Load the image?\n" + c.okLine +
                      "\nQuestion: Loader GUI : Confirm Exit: File upload in progress.\nAre you sure?\n" +
                      c.yesLine + "\n");
    }
}

TEST(HeadlessOperator, MessagesGoToStderrAndDialogsAreCancelled) {
    std::ostringstream err;
    // Even with a preset answer of true, the file and font choosers return nothing.
    HeadlessOperator op(true, err);
    op.showMessage("Error! Unit not in Loader Mode! Exiting script");
    EXPECT_EQ(op.chooseOpenFile("..", "Script (*.sld)|*.sld"), std::nullopt);
    EXPECT_EQ(op.chooseFont(FontChoice{}), std::nullopt);
    // rfind from position 0 checks that the output starts with the message line.
    EXPECT_EQ(err.str().rfind("Message: Error! Unit not in Loader Mode! Exiting script\n", 0), 0u);
}

TEST(HeadlessViews, UnitOutputToStdoutStatusAndPortChecksToStderr) {
    std::ostringstream out, err;
    HeadlessTerminal terminal(out);
    EventBus events;
    HeadlessDisplay display(events, err, err);
    // The explicit length of 9 keeps the embedded NUL and the byte after it; a plain C string
    // would end at the NUL.
    terminal.write(std::string_view("2.06\r\n>\0x", 9));
    events.publish(StatusEvent{"Established communication on COM 1"});
    events.publish(StatusEvent{" "});
    // A port check that has started prints an "Info:" line; the one that ends it (false, empty
    // text) prints nothing.
    events.publish(PortCheckEvent{true, "Checking COM Port 3, Baud 38400. Please wait...."});
    events.publish(PortCheckEvent{false, {}});
    events.publish(StatusEvent{"Upload cancelled\rfor app.bin"});
    LinkStatusEvent link;
    link.comPort = "3";
    events.publish(link);
    EXPECT_EQ(out.str(), std::string("2.06\r\n>\0x", 9)) << "the unit's bytes pass unchanged";
    EXPECT_EQ(err.str(), "Status: Established communication on COM 1\n"
                         "Info: Checking COM Port 3, Baud 38400. Please wait....\n"
                         "Status: Upload cancelled\nfor app.bin\n")
        << "a blank status only clears, a CR ends a line, the link's status is not printed";
}

// stdout and stderr on one terminal: a status or message line never runs on from the unit's
// echo, and a line the unit ended is not ended twice. Apart, the bytes pass unchanged.
TEST(HeadlessViews, AStatusLineStartsOnALineOfItsOwn) {
    struct Case {
        const char* name;
        std::vector<std::string> unit; // the unit's output before the status, piece by piece
        bool shared;
        std::string seen;
    };
    // Shared: output the unit left without a line end gets a newline before the status, "\r\n"
    // already counts as an ended line, and a ">" after it reopens the line. Apart: nothing is
    // inserted.
    const std::vector<Case> cases = {
        {"the echo of a header left open",
         {">LF 8000 21000 d87f DEMO-1.0"},
         true,
         ">LF 8000 21000 d87f DEMO-1.0\nStatus: Reading script file\n"},
        {"a line the unit ended", {"2.06\r\n"}, true, "2.06\r\nStatus: Reading script file\n"},
        {"a line ended, then a prompt", {"2.06\r\n", ">"}, true, "2.06\r\n>\nStatus: Reading script file\n"},
        {"nothing from the unit", {}, true, "Status: Reading script file\n"},
        {"apart: nothing is added", {">LF 8000"}, false, ">LF 8000Status: Reading script file\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream screen;
        HeadlessTerminal terminal(screen);
        // The buffer writes into the same stringbuf as the terminal; given the terminal it can see
        // how the unit's output last ended, and nullptr stands for stdout and stderr being
        // separate.
        LineSharingBuffer buffer(*screen.rdbuf(), c.shared ? &terminal : nullptr);
        std::ostream err(&buffer);
        EventBus events;
        HeadlessDisplay display(events, err, err);
        for (const std::string& piece : c.unit)
            terminal.write(piece);
        events.publish(StatusEvent{"Reading script file"});
        EXPECT_EQ(screen.str(), c.seen) << c.name;
    }
}

TEST(PrintableText, CarriageReturnsBecomeLineEnds) {
    // A lone "\r" and a "\r\n" each become one "\n": "a\rb\r\nc\r" gives "a\nb\nc\n".
    EXPECT_EQ(printableText("a\rb\r\nc\r"), "a\nb\nc\n");
    EXPECT_EQ(printableText("plain"), "plain");
}

TEST(Options, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        bool headless;
        std::optional<bool> answerOk;
        bool help;
        std::string error;
    };
    // --answer takes its value as the next argument or after "="; a missing value, a value other
    // than ok or cancel, and an unknown option each give their own error text.
    const std::vector<Case> cases = {
        {{}, false, std::nullopt, false, ""},
        {{"--headless"}, true, std::nullopt, false, ""},
        {{"--headless", "--answer", "ok"}, true, true, false, ""},
        {{"--answer=cancel"}, false, false, false, ""},
        {{"--help"}, false, std::nullopt, true, ""},
        {{"--answer"}, false, std::nullopt, false, "--answer needs a value: ok or cancel"},
        {{"--answer", "yes"}, false, std::nullopt, false, "--answer takes ok or cancel, not 'yes'"},
        {{"--window"}, false, std::nullopt, false, "unknown option '--window'"},
    };
    for (const Case& c : cases) {
        const ParsedOptions p = parseOptions(c.args);
        // Labels a failure with the first argument, or "(none)" for an empty command line.
        const std::string line = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(p.error, c.error) << line;
        // On an error the parsed options are not compared.
        if (!c.error.empty())
            continue;
        EXPECT_EQ(p.options.headless, c.headless) << line;
        EXPECT_EQ(p.options.answerOk, c.answerOk) << line;
        EXPECT_EQ(p.options.help, c.help) << line;
    }
}

} // namespace
