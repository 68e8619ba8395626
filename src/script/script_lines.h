#pragma once
// The script file as the reader sees it: text with CR LF read as LF, and on each line the
// first "_" or ";" deciding what the line is. A "_" first makes a command line, whose text
// runs from that "_" to the line end; a ";" first makes a comment; anything else is
// ignored. The run and `zarvex check` both take their command lines from here. Only a
// regular file is opened, and reading ends at the bounds of every input file.

#include "platform/bounded_input.h"

#include <fstream>
#include <optional>
#include <string>

namespace zarvex {

// The longest command line the dispatcher's working line holds.
inline constexpr int kMaxCommandLineLength = 199;

struct ScriptLine {
    int fileLine = 0;       // from 1
    int column = 0;         // of the "_", from 1
    std::string text;       // from the "_" on, without the line end; cut once tooLong
    std::string before;     // what stands before the "_" (blanks included), at most a few characters
    bool tooLong = false;   // longer than kMaxCommandLineLength
    bool lineEnded = false; // false for a last line without a line end
};

class ScriptLineReader {
public:
    explicit ScriptLineReader(const std::string& path);
    bool isOpen() const { return in_.is_open(); }
    // Why the file was not opened; empty when it was.
    const std::string& unreadableReason() const { return unreadable_; }
    // The next command line; nullopt at the end of the file, or where a bound ended reading.
    std::optional<ScriptLine> next();
    // Set when reading ended at a bound rather than at the end of the file.
    std::optional<InputLimit> limit() const {
        return bounds_.limited() ? std::optional(bounds_.limit()) : std::nullopt;
    }

private:
    bool atEnd() { return bounds_.limited() || in_.peek() == std::char_traits<char>::eof(); }
    char nextChar();

    std::string unreadable_;
    std::ifstream in_;
    InputBounds bounds_;
    int fileLine_ = 1;
};

} // namespace zarvex
