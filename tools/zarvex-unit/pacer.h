#pragma once

#include <cstddef>

namespace zarvex::unit {

// Token bucket: reads take tokens, time adds them at `rate` bytes a second. The bucket holds 20 ms
// worth, so a sender cannot run ahead of the emulated line by more than that plus the kernel's
// buffers. A rate of 0 lets every byte through at once.
class Pacer {
public:
    explicit Pacer(double rate);

    void reset(double t);
    // Whole bytes that may be read at time `t`.
    std::size_t budget(double t);
    void take(std::size_t n);
    // Waking for every single byte at a high rate would only burn CPU: wait for 5 ms worth.
    std::size_t worthReading() const;
    double secondsUntil(std::size_t want) const;

private:
    double rate_;
    double capacity_;
    double tokens_ = 0;
    double last_ = 0;
};

} // namespace zarvex::unit
