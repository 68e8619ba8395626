#pragma once
// The pseudo-terminal side of the tool: the terminal it serves and the name it may give it.

#include <string>

namespace zarvex::unit {

// The pseudo-terminal. The slave is opened and closed once at creation, so that the master reports
// POLLHUP until the loader opens it: that is how we see the loader come and go.
class Pty {
public:
    Pty() = default;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty() { close(); }

    bool create(std::string& error);
    void close();

    int fd() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // The loader has the slave open.
    bool peerPresent() const;

    // Bytes we wrote that the loader never read would greet its next open: drop them, and whatever
    // the loader wrote that we did not take.
    void flushSlaveInput();

private:
    int master_ = -1;
    std::string slavePath_;
};

// The symlink of --link: made beside its name and renamed over it, removed at exit if it is
// still ours.
class Symlink {
public:
    Symlink() = default;
    Symlink(const Symlink&) = delete;
    Symlink& operator=(const Symlink&) = delete;
    ~Symlink() { remove(); }

    bool point(const std::string& path, const std::string& target, std::string& error);
    void remove();

private:
    std::string path_;
    std::string target_;
};

} // namespace zarvex::unit
