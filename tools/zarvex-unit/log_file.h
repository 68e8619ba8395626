#pragma once

#include <cstdio>
#include <string>

namespace zarvex::unit {

// The JSON event log: one line a write, flushed at once so that a test can read it while the
// tool runs. A failed write is reported once on stderr; the tool goes on.
class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // An empty path: no log. "-": stdout.
    bool open(const std::string& path);
    void write(const std::string& line);

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

} // namespace zarvex::unit
