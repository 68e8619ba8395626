/*
 * Implements the headless views. An operator answers from --answer. A terminal copies the unit's
 * bytes to stdout and tracks whether the last line is unfinished. A stderr buffer ends that line
 * before its own text when both streams share a file. The Ethernet dialog keeps its boxes in
 * memory. HeadlessViewSet owns them all, and start wires them to the app: it chains the port
 * handlers, makes the recorder and the interrupt handling, and queues start-up.
 */
#include "app/loader/headless_views.h"

#include "app/record/window_run_recorder.h"

#include <QTimer>

#include <csignal>

#include <ostream>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace zarvex {

HeadlessOperator::HeadlessOperator(std::optional<bool> answerOk, std::ostream& err)
    : answerOk_(answerOk), err_(err) {}

void HeadlessOperator::showMessage(const std::string& text) {
    err_ << "Message: " << printableText(text) << std::endl;
}

std::string HeadlessOperator::whyAnswered() const {
    if (!answerOk_)
        return " (no --answer given)";
    return *answerOk_ ? " (--answer ok)" : " (--answer cancel)";
}

void HeadlessOperator::printQuestion(const std::string& title, const std::string& text, const char* answer) {
    err_ << "Question: " << printableText(title) << ": " << printableText(text) << "\n"
         << "Answer: " << answer << whyAnswered() << std::endl;
}

bool HeadlessOperator::askOkCancel(const std::string& title, const std::string& text) {
    // Without --answer, value_or(false) answers Cancel or No, so an unattended run only proceeds
    // past a question with --answer ok.
    const bool ok = answerOk_.value_or(false);
    printQuestion(title, text, ok ? "OK" : "Cancel");
    return ok;
}

bool HeadlessOperator::askYesNo(const std::string& title, const std::string& text) {
    const bool yes = answerOk_.value_or(false);
    printQuestion(title, text, yes ? "Yes" : "No");
    return yes;
}

std::optional<std::string> HeadlessOperator::chooseOpenFile(const std::string&, const std::string&) {
    err_ << "Note: a headless run has no file dialog; the choice is cancelled." << std::endl;
    return std::nullopt;
}

std::optional<FontChoice> HeadlessOperator::chooseFont(const FontChoice&) {
    return std::nullopt;
}

void HeadlessTerminal::write(std::string_view bytes) {
    // Flushed on every write so output appears at once even through a pipe. An empty write leaves
    // lineOpen_ as it was.
    out_.write(bytes.data(), std::streamsize(bytes.size()));
    out_.flush();
    if (!bytes.empty())
        lineOpen_ = bytes.back() != '\n';
}

void HeadlessTerminal::endOpenLine() {
    // exchange clears the flag, so a second call in a row writes nothing.
    if (!std::exchange(lineOpen_, false))
        return;
    out_ << '\n';
    out_.flush();
}

bool stdoutSharedWithStderr() {
    struct stat out {};
    struct stat err {};
    // Same device and inode means one file. If either fstat fails the answer is false.
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

int LineSharingBuffer::overflow(int c) {
    // EOF is passed through, with not_eof reporting success.
    if (c == traits_type::eof())
        return traits_type::not_eof(c);
    if (terminal_)
        terminal_->endOpenLine();
    return err_.sputc(char(c));
}

std::streamsize LineSharingBuffer::xsputn(const char* text, std::streamsize count) {
    if (terminal_ && count > 0)
        terminal_->endOpenLine();
    return err_.sputn(text, count);
}

void HeadlessEthernetDialog::showDialog() {
    err_ << "Note: a headless run has no Ethernet dialog; connect with the settings of LoaderDefault.ini."
         << std::endl;
}

void HeadlessEthernetDialog::setDialogStatus(const std::string& text) {
    err_ << "Ethernet: " << printableText(text) << std::endl;
}

// Members initialise in declaration order: terminal_, then errBuffer_ pointing at it, then err_
// over errBuffer_. op_, progress_ and ethernet_ all write through err_, so this order is needed.
HeadlessViewSet::HeadlessViewSet(std::optional<bool> answerOk, std::ostream& out, std::ostream& err,
                                 bool shareLines)
    : terminal_(out), errBuffer_(*err.rdbuf(), shareLines ? &terminal_ : nullptr), err_(&errBuffer_),
      op_(answerOk, err_), progress_(err_), ethernet_(err_) {}

HeadlessViewSet::~HeadlessViewSet() = default;

void HeadlessViewSet::start(LoaderApp& app) {
    display_ = std::make_unique<HeadlessDisplay>(app.events, err_, err_);
    // The link publishes what arrives and the port's loss: those handlers keep running.
    SerialPort& port = app.ctx.port;
    // The previous handler runs first, so the link's own handling of received bytes and of port
    // loss stays in place.
    port.onReceived = [this, previous = std::move(port.onReceived)](std::string_view bytes) {
        if (previous)
            previous(bytes);
        terminal_.write(bytes);
    };
    port.onLost = [this, previous = std::move(port.onLost)](const std::string& reason) {
        if (previous)
            previous(reason);
        err_ << "Note: the serial port was lost: " << reason << std::endl;
    };
    // The automatic run leaves a record and a transcript in the runs folder, and goes into the
    // database ZARVEX_RESULTS names, as a run of the window does.
    recorder_ = std::make_unique<WindowRunRecorder>(app.ctx, WindowRunRecorder::settingsFromEnvironment());
    wireEnds(app);
    // singleShot with 0 defers start-up until the event loop runs.
    QTimer::singleShot(0, [&app] { app.startup.start(); });
}

void HeadlessViewSet::stop() {
    // The recorder goes before the display it could still report through.
    recorder_.reset(); // a run still under way is recorded as interrupted
    display_.reset();
}

void HeadlessViewSet::wireEnds(LoaderApp& app) {
    app.startup.nothingToRun = [this, &app](const std::string& why) {
        err_ << "zarvex: " << why << "\nzarvex: `zarvex run SCRIPT` runs a script (see zarvex run --help)."
             << std::endl;
        // Exit status 2 tells "nothing to run" apart from a run's own result.
        app.endProcess(kNothingToRunStatus);
    };
    InterruptActions actions;
    actions.onStop = [&app] { app.progress.cancel(); };
    // SIGTERM or SIGHUP: the run is asked to stop, and the process ends at once, with the
    // links closed, so that no later step of the run (or the automatic run after a port
    // search) gets going.
    actions.onTerminate = [this, &app](int signal) {
        if (recorder_)
            recorder_->interrupt(signal == SIGTERM ? "stopped by SIGTERM" : "stopped by a signal");
        // Example: SIGTERM (15) ends the process with status 143. The interruption is recorded
        // first, because no destructor runs after endProcess.
        app.endProcess(128 + signal);
    };
    interrupt_ = std::make_unique<InterruptStop>(app.stop, std::move(actions));
}

} // namespace zarvex
