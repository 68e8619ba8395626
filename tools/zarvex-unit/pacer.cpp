/*
 * budget() refills tokens_ by the elapsed time times the rate, capped at capacity_, and take()
 * spends what was read. tokens_ can go below zero, and budget() then yields 0 until time repays
 * the debt.
 */
#include "pacer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zarvex::unit {

// At 115200 bytes a second the bucket holds 2304 tokens; any rate below 50 still holds one byte.
Pacer::Pacer(double rate) : rate_(rate), capacity_(std::max(1.0, rate * 0.02)) {}

void Pacer::reset(double t) {
    tokens_ = capacity_;
    last_ = t;
}

std::size_t Pacer::budget(double t) {
    if (rate_ <= 0) {
        return SIZE_MAX;
    }
    tokens_ = std::min(capacity_, tokens_ + (t - last_) * rate_);
    last_ = t;
    return static_cast<std::size_t>(std::max(0.0, std::floor(tokens_)));
}

void Pacer::take(std::size_t n) {
    if (rate_ > 0) {
        tokens_ -= static_cast<double>(n);
    }
}

std::size_t Pacer::worthReading() const {
    return rate_ <= 0 ? 1 : static_cast<std::size_t>(std::max(1.0, std::min(capacity_, rate_ * 0.005)));
}

double Pacer::secondsUntil(std::size_t want) const {
    return rate_ <= 0 ? 0.0 : std::max(0.0, (static_cast<double>(want) - tokens_) / rate_);
}

} // namespace zarvex::unit
