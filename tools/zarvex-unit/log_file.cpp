/*
 * Writes the event log one line at a time to a file or stdout, flushing after each line. The
 * destructor closes only a file that open() itself opened.
 */
#include "log_file.h"

#include <cerrno>
#include <cstring>

namespace zarvex::unit {

LogFile::~LogFile() {
    if (file_ != nullptr && file_ != stdout) {
        std::fclose(file_);
    }
}

bool LogFile::open(const std::string& path) {
    if (path.empty()) {
        return true;
    }
    file_ = path == "-" ? stdout : std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

void LogFile::write(const std::string& line) {
    if (file_ == nullptr) {
        return;
    }
    if ((std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF || std::fflush(file_) != 0) &&
        !failed_) {
        failed_ = true;
        std::fprintf(stderr, "zarvex-unit: cannot write the log: %s\n", std::strerror(errno));
    }
}

} // namespace zarvex::unit
