#pragma once
// A run without a window: message boxes, questions, and (through HeadlessDisplay) status
// texts and port checks print on stderr, what the unit sends goes to stdout, and the
// questions take the answer preset with --answer. The logic runs exactly as it does
// behind the windows.

#include "app/common/escaped_text.h"
#include "app/common/interrupt_stop.h"
#include "app/common/stderr_progress.h"
#include "app/loader/headless_display.h"
#include "app/loader/link_views.h"
#include "app/loader/view_set.h"
#include "link/ethernet_link.h"

#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>

namespace zarvex {

class HeadlessOperator : public Operator {
public:
    // answerOk: the --answer option (true ok, false cancel); nullopt when not given.
    HeadlessOperator(std::optional<bool> answerOk, std::ostream& err);

    void showMessage(const std::string& text) override;
    // OK only with --answer ok; the question and the answer taken are printed.
    bool askOkCancel(const std::string& title, const std::string& text) override;
    // Yes only with --answer ok.
    bool askYesNo(const std::string& title, const std::string& text) override;
    std::optional<std::string> chooseOpenFile(const std::string& initialDir,
                                              const std::string& filter) override;
    std::optional<FontChoice> chooseFont(const FontChoice& current) override;

private:
    void printQuestion(const std::string& title, const std::string& text, const char* answer);
    std::string whyAnswered() const;

    std::optional<bool> answerOk_;
    std::ostream& err_;
};

// The terminal without a window: what the unit sends goes to the stream, unchanged.
class HeadlessTerminal : public Terminal {
public:
    explicit HeadlessTerminal(std::ostream& out) : out_(out) {}
    void write(std::string_view bytes) override;
    void clear() override {}
    void setEnabled(bool) override {}
    void focus() override {}

    // Ends the line the unit's output left open, if it did.
    void endOpenLine();

private:
    std::ostream& out_;
    bool lineOpen_ = false;
};

// True when stdout and stderr are one file, terminal or pipe (2>&1), so that their lines
// meet.
bool stdoutSharedWithStderr();

// Standard error's buffer, for when it shares its lines with the terminal: whatever is
// written first ends the line the unit's output left open, so that a status or message
// line starts on a line of its own.
class LineSharingBuffer : public std::streambuf {
public:
    // Without a terminal the bytes only pass through.
    LineSharingBuffer(std::streambuf& err, HeadlessTerminal* terminal) : err_(err), terminal_(terminal) {}

protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override { return err_.pubsync(); }

private:
    std::streambuf& err_;
    HeadlessTerminal* terminal_;
};

// The Ethernet dialog's boxes with their designed defaults.
class HeadlessEthernetDialog : public EthernetDialogView {
public:
    explicit HeadlessEthernetDialog(std::ostream& err) : err_(err) {}
    std::string addressBox(int i) const override { return boxes_[std::size_t(i & 3)]; }
    void setAddressBox(int i, const std::string& text) override { boxes_[std::size_t(i & 3)] = text; }
    std::string portBox() const override { return port_; }
    void setPortBox(const std::string& text) override { port_ = text; }
    void setControlsEnabled(bool) override {}
    void focusPortBox() override {}
    void focusAddressBox(int) override {}
    bool isDialogVisible() const override { return false; }
    void showDialog() override;
    void hideDialog() override {}
    void setDialogStatus(const std::string& text) override;

private:
    std::ostream& err_;
    std::array<std::string, 4> boxes_{kDefaultUnitAddress[0], kDefaultUnitAddress[1], kDefaultUnitAddress[2],
                                      kDefaultUnitAddress[3]};
    std::string port_ = kDefaultUnitPort;
};

class WindowRunRecorder;

class HeadlessViewSet : public ViewSet {
public:
    // `shareLines`: out and err reach one file (stdoutSharedWithStderr()).
    HeadlessViewSet(std::optional<bool> answerOk, std::ostream& out, std::ostream& err,
                    bool shareLines = false);
    ~HeadlessViewSet() override;

    ViewParts parts() override { return {terminal_, windowSettings_, progress_, ethernet_}; }
    Operator& op() override { return op_; }
    static constexpr int kNothingToRunStatus = 2;

    // Shows the unit's output and the loader's status, lets Ctrl-C stop the running script,
    // records each script run as the window does, queues the start-up sequence.
    void start(LoaderApp& app) override;
    void stop() override;

private:
    HeadlessTerminal terminal_;
    LineSharingBuffer errBuffer_;
    std::ostream err_;
    HeadlessOperator op_;
    NoWindowSettings windowSettings_;
    StderrProgress progress_;
    HeadlessEthernetDialog ethernet_;
    std::unique_ptr<HeadlessDisplay> display_;
    std::unique_ptr<WindowRunRecorder> recorder_;
    void wireEnds(LoaderApp& app);

    std::unique_ptr<InterruptStop> interrupt_;
};

} // namespace zarvex
