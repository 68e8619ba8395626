/*
 * RunProgress follows transfer events through a StderrProgress and, in Bar mode, draws a one-line
 * bar straight into stderr's original buffer. To keep the bar off other writers' lines, each
 * watched stream's buffer is replaced by a Watch, which clears the bar before every write and
 * notes whether the write left its line open. In Lines mode the StderrProgress writes to `err`; in
 * the other modes it writes to an ostringstream that is emptied after each step. Watches are set
 * up by the constructor and shareLineWith, and they are taken down in reverse order when the
 * object goes.
 */
#include "app/run/run_progress.h"

#include <QDateTime>

#include <algorithm>
#include <iostream>

namespace zarvex {

namespace {

std::int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

ProgressMode resolveProgressMode(ProgressMode mode, bool stderrIsTerminal) {
    // An explicit Bar, Lines or None passes through unchanged; only Auto depends on the terminal.
    if (mode != ProgressMode::Auto)
        return mode;
    return stderrIsTerminal ? ProgressMode::Bar : ProgressMode::Lines;
}

// A stream's own buffer behind one that tells the bar before and after each write.
class RunProgress::Watch : public std::streambuf {
public:
    // The Watch keeps the buffer the stream had and puts itself in its place; the destructor puts
    // the kept buffer back.
    Watch(RunProgress& bar, std::ostream& stream) : bar_(bar), stream_(stream), target_(stream.rdbuf()) {
        stream_.rdbuf(this);
    }
    ~Watch() override { stream_.rdbuf(target_); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

protected:
    int overflow(int c) override {
        // An EOF write puts nothing out; not_eof reports success, as the streambuf contract asks.
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        bar_.beforeOthers();
        const int put = target_->sputc(traits_type::to_char_type(c));
        bar_.afterOthers(traits_type::to_char_type(c));
        return put;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        // An empty write has nothing to clear, and it would make text[count - 1] read outside the
        // text.
        if (count <= 0)
            return 0;
        bar_.beforeOthers();
        const std::streamsize put = target_->sputn(text, count);
        // Only the last character decides whether the line is left open: "abc\n" closes it, while
        // "abc" leaves othersOpen_ true, so the next bar starts on a new line.
        bar_.afterOthers(text[count - 1]);
        return put;
    }
    // Flushing the watched stream flushes the real buffer behind it.
    int sync() override { return target_->pubsync(); }

private:
    RunProgress& bar_;
    std::ostream& stream_;
    std::streambuf* target_;
};

// bar_ is built on err's buffer before watch() replaces that buffer, so the bar's own writes reach
// the terminal past the Watch and never clear themselves. discarded_ is declared before lines_, so
// it exists before lines_ is bound to it.
RunProgress::RunProgress(ProgressMode mode, std::ostream& err)
    : mode_(mode), err_(err), bar_(err.rdbuf()),
      lines_(mode == ProgressMode::Lines ? err : discarded_, nowMs) {
    watch(err_);
}

RunProgress::~RunProgress() {
    while (!watches_.empty())
        watches_.pop_back(); // the last watch set up goes first: each stream gets its buffer back
}

void RunProgress::shareLineWith(std::ostream& out) {
    watch(out);
}

void RunProgress::watch(std::ostream& stream) {
    // In Lines and None mode no stream is touched, and other writers go straight through.
    if (mode_ == ProgressMode::Bar)
        watches_.push_back(std::make_unique<Watch>(*this, stream));
}

void RunProgress::beforeOthers() {
    // There is nothing to clear unless a bar is on the current line.
    if (!barShown_)
        return;
    // CR returns to the first column and ESC [K erases to the end of the line, which leaves the
    // line empty for the other writer.
    bar_ << "\r\x1b[K" << std::flush;
    barShown_ = false;
}

void RunProgress::afterOthers(char last) {
    othersOpen_ = last != '\n';
}

void RunProgress::take(const Event& event) {
    if (const auto* started = std::get_if<TransferStartedEvent>(&event))
        start(*started);
    else if (const auto* progress = std::get_if<LoadProgressEvent>(&event))
        advance(*progress);
    else if (std::holds_alternative<TransferEndedEvent>(event))
        finish();
}

void RunProgress::start(const TransferStartedEvent& started) {
    visible_ = true;
    lastDrawMs_ = 0;
    lines_.start(started.file, started.size);
    if (mode_ == ProgressMode::Bar)
        drawBar();
}

void RunProgress::advance(const LoadProgressEvent& progress) {
    // Progress that arrives outside a started transfer is ignored.
    if (!visible_)
        return;
    lines_.advance(progress.bytesSent);
    // In Bar and None mode the lines go to discarded_, which is emptied here so that it does not
    // grow for the whole transfer.
    discarded_.str({});
    const bool last = lines_.bytesSent() >= lines_.size();
    // Redraws are throttled to one per kRedrawMs, but the step that reaches the size is always
    // drawn: with size 1000, bytesSent 1000 makes `last` true.
    if (mode_ == ProgressMode::Bar && (last || nowMs() - lastDrawMs_ >= kRedrawMs))
        drawBar();
}

void RunProgress::finish() {
    if (!visible_)
        return;
    if (mode_ == ProgressMode::Bar) {
        // A final draw, then a newline, leaves the complete bar on screen, and later output starts
        // on a fresh line.
        drawBar();
        bar_ << '\n' << std::flush;
        barShown_ = false;
    }
    lines_.finish();
    discarded_.str({});
    visible_ = false;
}

void RunProgress::drawBar() {
    const std::int64_t size = lines_.size();
    const std::int64_t sent = lines_.bytesSent();
    // With size 51200 and sent 12800, 12800 * 24 / 51200 gives 6 '#' and 18 '-'; a size of 0 shows
    // a full bar.
    const int filled = size > 0 ? int(sent * kBarWidth / size) : kBarWidth;
    const std::string bar =
        std::string(std::size_t(filled), '#') + std::string(std::size_t(kBarWidth - filled), '-');
    if (othersOpen_)
        bar_ << '\n'; // below what another writer left unended
    othersOpen_ = false;
    // The line is cleared to its end, so that a shorter line leaves nothing behind.
    bar_ << "\r[" << bar << "] " << lines_.progressLine() << "\x1b[K" << std::flush;
    barShown_ = true;
    lastDrawMs_ = nowMs();
}

} // namespace zarvex
