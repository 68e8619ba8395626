#pragma once

#include "platform/qt_clock.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvex::test {

// A pseudo-terminal made by the test, which holds the master and plays the unit; the port under
// test opens the slave (put on a COM number with ComMapping). A failure to make it fails the test.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& slavePath() const { return slave_; }
    int masterFd() const { return master_; }
    // All of `bytes` to the port, or a test failure.
    void write(std::string_view bytes);
    // Whatever the port has sent so far, without waiting.
    std::string readAvailable();
    // Pumps until `count` bytes have arrived from the port or `boundMs` have passed.
    std::string read(QtClock& clock, std::size_t count, int boundMs = 5000);
    // The other end goes away, as an unplugged adapter does.
    void closeMaster();

private:
    int master_ = -1;
    std::string slave_;
};

} // namespace zarvex::test
