#pragma once
// The units of the classic prompt waits. On the serial link a wait counts 55 ms ticks of the
// port's clock; on Ethernet it counts passes of the wait loop (one pump of events and a 1 ms
// sleep each). Each is a type of its own, so that no caller can put milliseconds where ticks
// belong, and every conversion to or from time is here.

#include <algorithm>
#include <chrono>
#include <compare>

namespace zarvex {

struct SerialTicks {
    static constexpr std::chrono::milliseconds kTick{55};
    int count = 0;

    constexpr std::chrono::milliseconds duration() const { return count * kTick; }
    // The fewest ticks, at least one, that last `time`.
    static constexpr SerialTicks covering(std::chrono::milliseconds time) {
        return {std::max(1, int((time + kTick - std::chrono::milliseconds(1)) / kTick))};
    }
    // What is left of `total` after `waited` (whole ticks gone), never less than `least`.
    static constexpr SerialTicks leftOf(SerialTicks total, std::chrono::milliseconds waited,
                                        SerialTicks least) {
        return std::max(SerialTicks{total.count - int(waited / kTick)}, least);
    }
    friend constexpr auto operator<=>(SerialTicks, SerialTicks) = default;
};

struct EthernetPasses {
    int count = 0;

    // A pass sleeps 1 ms besides its pump, so the passes last at least this long.
    constexpr std::chrono::milliseconds leastDuration() const { return std::chrono::milliseconds(count); }
    // The fewest passes, at least one, that last `time` at a millisecond each.
    static constexpr EthernetPasses covering(std::chrono::milliseconds time) {
        return {std::max(1, int(time.count()))};
    }
    friend constexpr auto operator<=>(EthernetPasses, EthernetPasses) = default;
};

} // namespace zarvex
