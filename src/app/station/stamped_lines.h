#pragma once
// The time in UTC in front of every line a station writes when its stderr is no terminal,
// so that a log read later says when each unit started, failed and ended:
// "2026-12-13T08:00:01Z a /dev/ttyUSB0: loading". Bytes go on at once, nothing is held.

#include <functional>
#include <iosfwd>
#include <streambuf>
#include <string>

namespace zarvex {

class StampedLines : public std::streambuf {
public:
    using Stamp = std::function<std::string()>;

    // `stamp` defaults to the UTC time to the second and a space.
    explicit StampedLines(std::streambuf* target, Stamp stamp = {});

protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    bool put(char c);

    std::streambuf* target_;
    Stamp stamp_;
    bool atLineStart_ = true;
};

// Puts StampedLines in front of `stream` for as long as it lives, unless `terminal`.
class StampedStream {
public:
    StampedStream(std::ostream& stream, bool terminal);
    ~StampedStream();
    StampedStream(const StampedStream&) = delete;
    StampedStream& operator=(const StampedStream&) = delete;

private:
    std::ostream& stream_;
    std::streambuf* original_;
    StampedLines stamped_;
    bool active_;
};

} // namespace zarvex
