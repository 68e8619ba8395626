/*
 * Prefixes each line written through a stream buffer with a stamp, by default the UTC time to the
 * second and a space. StampedStream puts StampedLines in front of an ostream's buffer unless the
 * stream is a terminal, and restores the original buffer when destroyed.
 */
#include "app/station/stamped_lines.h"

#include <QDateTime>

#include <ostream>

namespace zarvex {

namespace {

std::string utcSecond() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString() + " ";
}

} // namespace

StampedLines::StampedLines(std::streambuf* target, Stamp stamp)
    : target_(target), stamp_(stamp ? std::move(stamp) : Stamp(utcSecond)) {}

bool StampedLines::put(char c) {
    if (atLineStart_) {
        // The stamp is taken when a line's first character arrives, not when the line before
        // ended, so it gives the time the line began.
        const std::string stamp = stamp_();
        if (target_->sputn(stamp.data(), std::streamsize(stamp.size())) != std::streamsize(stamp.size()))
            return false;
    }
    // Writing "a\nb" from a line start gives stamp, a, newline, then stamp, b.
    atLineStart_ = c == '\n';
    return target_->sputc(c) != traits_type::eof();
}

int StampedLines::overflow(int c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    return put(traits_type::to_char_type(c)) ? c : traits_type::eof();
}

std::streamsize StampedLines::xsputn(const char* text, std::streamsize count) {
    std::streamsize done = 0;
    while (done < count) {
        // A stretch without a line end goes on in one piece.
        if (!atLineStart_ && text[done] != '\n') {
            std::streamsize end = done;
            while (end < count && text[end] != '\n')
                ++end;
            const std::streamsize wanted = end - done;
            const std::streamsize written = target_->sputn(text + done, wanted);
            done += written;
            // A short write returns the count that got through.
            if (written != wanted)
                return done;
            continue;
        }
        if (!put(text[done]))
            return done;
        ++done;
    }
    return done;
}

int StampedLines::sync() {
    return target_->pubsync();
}

StampedStream::StampedStream(std::ostream& stream, bool terminal)
    : stream_(stream), original_(stream.rdbuf()), stamped_(original_), active_(!terminal) {
    if (active_)
        stream_.rdbuf(&stamped_);
}

StampedStream::~StampedStream() {
    if (active_) {
        // The flush happens while the stream is still stamped, so text still buffered in the
        // stream gets its stamps before the original buffer returns.
        stream_.flush();
        stream_.rdbuf(original_);
    }
}

} // namespace zarvex
