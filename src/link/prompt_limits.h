#pragma once
// How long the loader waits for a prompt, on either link, and every classic prompt wait in
// one table. The values are the classic loader's counts, kept as they are: a serial wait in
// 55 ms ticks, an Ethernet wait in passes of the wait loop.

#include "platform/wait_counts.h"

#include <chrono>

namespace zarvex {

struct PromptLimit {
    SerialTicks serial;
    EthernetPasses ethernet;
};

// The short wait of a probe for the unit (port search, a fresh Ethernet connection).
inline constexpr PromptLimit kProbeLimit{SerialTicks{8}, EthernetPasses{280}};
// A command's prompt wait on Ethernet, whatever its serial wait.
inline constexpr EthernetPasses kCommandPasses{6000};
// A command's prompt wait: `serial` ticks on the serial link.
constexpr PromptLimit promptLimit(SerialTicks serial) {
    return {serial, kCommandPasses};
}

// The serial waits of the commands.
inline constexpr SerialTicks kDefaultPromptWait{
    400}; // until a command sets its own; also the last try after an image
inline constexpr SerialTicks kLoaderModeWait{
    135}; // _TC: the loader prompt after the probe or the entry command
inline constexpr SerialTicks kBeforeUploadWait{130}; // the loader prompt before a load header

// After an image the unit is given W + 120 ticks, W being the image's check time in
// milliseconds: the classic loader counts W's milliseconds as ticks (1 MiB: 7,107 ticks,
// 391 s). Kept, since units in the field were tuned against it.
constexpr SerialTicks afterImageWait(std::chrono::milliseconds checkTime) {
    return SerialTicks{int(checkTime.count()) + 120};
}

} // namespace zarvex
