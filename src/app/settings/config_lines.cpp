/*
 * Splits a settings file into positional lines. scanConfigFile reads one character at a time
 * through the input bounds, drops CR and stops at Ctrl-Z or the end. It hands each significant
 * line (non-empty, not starting with ';' or '[') to the callback with a running position.
 * LineCollector holds the line being built, capping its length and remembering overflow, so an
 * overlong line still takes its position but carries no text. configValue reruns the scan and
 * keeps one position's value.
 */
#include "app/settings/config_lines.h"

#include <fstream>

namespace zarvex {

namespace {

constexpr char kEndOfFileMark = 26; // Ctrl-Z ends a text file

// Collects one line without ever holding more than the limit.
class LineCollector {
public:
    void add(char c) {
        // Past the limit, characters are dropped and the line is marked: a 300-character line
        // keeps 299 characters and sets overflow_.
        if (text_.size() < kConfigLineLimit)
            text_.push_back(c);
        else
            overflow_ = true;
    }
    bool empty() const { return text_.empty(); }
    // Only the first character is tested, so "  ; note" counts as a setting line.
    bool significant() const { return !text_.empty() && text_[0] != ';' && text_[0] != '['; }
    ConfigLine take(int position, int lineNumber) const {
        // An overflowed line hands on empty text, so no partial value can be used.
        return ConfigLine{position, lineNumber, overflow_ ? std::string() : text_, overflow_};
    }
    void reset() {
        text_.clear();
        overflow_ = false;
    }

private:
    std::string text_;
    bool overflow_ = false;
};

} // namespace

std::optional<std::string_view> ConfigLine::value() const {
    if (tooLong)
        return std::nullopt;
    const auto eq = text.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return std::string_view(text).substr(eq + 1);
}

ConfigScan scanConfigFile(const std::string& path, const std::function<void(const ConfigLine&)>& onLine,
                          int lastPosition) {
    ConfigScan scan;
    if (!unreadableInputReason(path).empty())
        return scan;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return scan;
    scan.opened = true;
    InputBounds bounds;
    LineCollector line;
    // position counts significant lines only, while lineNumber counts every line, blank and
    // comment ones included.
    int position = 1;
    int lineNumber = 1;
    const auto completeLine = [&] {
        // The position advances only for a line handed on, so comments and headers never shift
        // later settings.
        if (line.significant())
            onLine(line.take(position++, lineNumber));
        line.reset();
        ++lineNumber;
    };
    char c = 0;
    // The loop ends once the lastPosition-th significant line completes; nothing after it is read.
    while (position <= lastPosition) {
        // A last line without a newline still completes; an empty one does not.
        if (!file.get(c) || c == kEndOfFileMark) {
            if (!line.empty())
                completeLine();
            break;
        }
        // A character refused by the bounds ends the scan with its limit recorded; the unfinished
        // line is dropped, and the lines before it were already delivered.
        if (!bounds.take(c)) {
            scan.limit = bounds.limit();
            break;
        }
        if (c == '\n')
            completeLine();
        else if (c != '\r')
            line.add(c);
    }
    return scan;
}

std::optional<std::string> configValue(int position, const std::string& path) {
    std::optional<std::string> found;
    // The scan stops at position 29, so a larger position is never found.
    scanConfigFile(path, [&](const ConfigLine& line) {
        if (line.position == position)
            if (const auto value = line.value())
                found = std::string(*value);
    });
    return found;
}

} // namespace zarvex
