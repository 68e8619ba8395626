#pragma once
// The bounds of every file Zarvex reads as input (a script, a settings file): it must be a
// regular file, so that a device, a FIFO or a folder is refused before it is opened and
// can never block or run without end; and reading ends at a physical line or a whole file
// longer than any real one, with the place where it ended.

#include <cstddef>
#include <string>

namespace zarvex {

inline constexpr std::size_t kMaxInputLineBytes = 64 * 1024;
inline constexpr std::size_t kMaxInputFileBytes = 1024 * 1024;

// Empty when `path` names a regular file (links followed) that can be opened for reading;
// otherwise why it cannot be read ("no such file", "is a folder, not a file", "is not a
// regular file", or the system's reason). Never blocks: nothing but a regular file is opened.
std::string unreadableInputReason(const std::string& path);

// Where reading ended early.
struct InputLimit {
    enum class Kind { LineTooLong, FileTooLarge } kind = Kind::FileTooLarge;
    int line = 0; // the physical line (from 1) at which reading stopped
};

// "line 7 is longer than 65536 bytes: reading stops there" and the like.
std::string inputLimitText(const InputLimit& limit);

// Counts the bytes of a file as it is read, and says when a bound is passed.
class InputBounds {
public:
    // Takes one byte; false once a bound is passed (and from then on).
    bool take(char c) {
        if (limited_)
            return false;
        ++fileBytes_;
        ++lineBytes_;
        if (lineBytes_ > kMaxInputLineBytes || fileBytes_ > kMaxInputFileBytes) {
            limited_ = true;
            limit_.kind = lineBytes_ > kMaxInputLineBytes ? InputLimit::Kind::LineTooLong
                                                          : InputLimit::Kind::FileTooLarge;
            limit_.line = line_;
            return false;
        }
        if (c == '\n') {
            ++line_;
            lineBytes_ = 0;
        }
        return true;
    }
    bool limited() const { return limited_; }
    const InputLimit& limit() const { return limit_; }

private:
    std::size_t fileBytes_ = 0;
    std::size_t lineBytes_ = 0;
    int line_ = 1;
    bool limited_ = false;
    InputLimit limit_;
};

} // namespace zarvex
