/*
 * Hands out the script's command lines one per call to next, reading through nextChar so that CR
 * LF is one LF and every byte is counted against the input bounds; once a bound is hit, each later
 * call gives nullopt.
 */
#include "script/script_lines.h"

namespace zarvex {

namespace {
// Enough of the text before a "_" to show in a message.
constexpr std::size_t kKeptBefore = 40;
} // namespace

ScriptLineReader::ScriptLineReader(const std::string& path) : unreadable_(unreadableInputReason(path)) {
    if (unreadable_.empty())
        in_.open(path, std::ios::binary);
    if (unreadable_.empty() && !in_.is_open())
        unreadable_ = "cannot be opened";
}

// A CR LF pair reads as one LF.
char ScriptLineReader::nextChar() {
    char c = char(in_.get());
    bounds_.take(c);
    // A CR that is not followed by LF stays a CR and goes into the line text.
    if (c == '\r' && in_.peek() == '\n') {
        c = char(in_.get());
        bounds_.take(c);
    }
    return c;
}

std::optional<ScriptLine> ScriptLineReader::next() {
    ScriptLine line;
    bool lineStart = true;
    bool inCommand = false;
    int column = 0;
    while (!atEnd()) {
        const char c = nextChar();
        // A command line cut off by a bound is dropped, not returned.
        if (bounds_.limited())
            return std::nullopt;
        ++column;
        if (c == '\n') {
            line.fileLine = fileLine_++;
            if (inCommand) {
                line.lineEnded = true;
                return line;
            }
            lineStart = true;
            column = 0;
            line.before.clear();
            continue;
        }
        if (lineStart && c == '_') {
            inCommand = true;
            line.column = column;
        }
        if (lineStart && (c == '_' || c == ';'))
            lineStart = false;
        if (inCommand) {
            // The '_' counts too, so a 250-character command keeps its first 199 characters.
            if (line.text.size() < std::size_t(kMaxCommandLineLength))
                line.text.push_back(c);
            else
                line.tooLong = true;
        } else if (lineStart && line.before.size() < kKeptBefore) {
            line.before.push_back(c);
        }
    }
    if (!inCommand)
        return std::nullopt;
    // No LF ended this line, so its number is the current one.
    line.fileLine = fileLine_;
    return line;
}

} // namespace zarvex
