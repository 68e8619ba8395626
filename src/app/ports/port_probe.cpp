/*
 * Probes one serial device. It opens the device through a path override under the COM number
 * kDevicePathPort, flushes pending input and sends a CR. The wait ends when a normal or loader
 * prompt byte arrives, the port closes, or the serial probe limit passes. The receive callback
 * keeps up to 200 bytes, up to and including the prompt, and ignores everything after it.
 */
#include "app/ports/port_probe.h"

#include "link/link.h"
#include "link/link_state.h"
#include "platform/com_map.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"

namespace zarvex {

namespace {
constexpr std::size_t kReplyKept = 200;
} // namespace

ProbeAnswer probePort(const std::string& device, int baud) {
    QtClock clock;
    QtSerialPort port(clock);
    StopToken stop;
    Waiter wait(clock, stop);
    ProbeAnswer answer;
    const Prompts prompts;
    port.onReceived = [&](std::string_view bytes) {
        if (answer.answered)
            return;
        for (char c : bytes) {
            if (answer.reply.size() < kReplyKept)
                answer.reply.push_back(c);
            if (c == prompts.normal || c == prompts.loader) {
                answer.answered = true;
                answer.prompt = c;
                return;
            }
        }
    };
    port.setDeviceOverride(kDevicePathPort, device);
    port.setComNumber(kDevicePathPort);
    port.setBaud(baud);
    if (!port.open(nullptr))
        return answer;
    port.flushInBuffer();
    port.putString("\r");
    wait.forTime(kProbeLimit.serial.duration(), [&] { return answer.answered || !port.isOpen(); });
    port.close();
    return answer;
}

} // namespace zarvex
