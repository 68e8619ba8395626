/*
 * Builds a ComPortState for a COM number by reading its map entry, then finding the listed port it
 * reaches. A usb: text goes through parseUsbSelector and pickPort, and a device path goes through
 * portOfPath. comPortTip renders that state as one line for people, adding the variable's name
 * when the variable set the mapping.
 */
#include "platform/com_ports.h"

#include "platform/com_map.h"

#include <algorithm>

namespace zarvex {

namespace {

constexpr const char* kTipGap = "   ";

const PortFacts* findDevice(const std::vector<PortFacts>& ports, const std::string& device) {
    const auto found = std::find_if(ports.begin(), ports.end(),
                                    [&](const PortFacts& port) { return port.device == device; });
    return found == ports.end() ? nullptr : &*found;
}

// The listed port a device path names: listed under the number itself, or as the same
// device another COM number (or a link) names.
const PortFacts* portOfPath(int n, const std::string& path, const std::vector<PortFacts>& ports) {
    // The COM number is checked first, so a listing that already numbers this port wins even when
    // the path text differs from its listed device.
    const auto numbered =
        std::find_if(ports.begin(), ports.end(), [n](const PortFacts& port) { return port.comNumber == n; });
    if (numbered != ports.end())
        return &*numbered;
    if (const PortFacts* port = findDevice(ports, path))
        return port;
    // Last, links and relative parts are resolved, so a by-id link finds the listed /dev/ttyUSB0.
    // A path that does not exist gives no port.
    const std::string canonical = canonicalDevicePath(path);
    return canonical.empty() ? nullptr : findDevice(ports, canonical);
}

} // namespace

ComPortState comPortState(int n, const std::vector<PortFacts>& ports) {
    ComPortState state;
    state.number = n;
    const ComMapEntry entry = comMapEntry(n);
    state.target = entry.text;
    if (entry.fromVariable)
        state.variable = comVariableName(n);
    if (state.target.empty())
        return state;
    const PortFacts* port = nullptr;
    if (isUsbPortText(state.target)) {
        std::string error;
        const auto selector = parseUsbSelector(state.target, error);
        const PortPick pick = selector ? pickPort(*selector, ports) : PortPick{};
        // Only a malformed text or several matches set problem. No match leaves it empty, so the
        // tip reads "not present".
        if (!selector)
            state.problem = error;
        else if (pick.matches > 1)
            state.problem = pick.error;
        port = pick.device.empty() ? nullptr : findDevice(ports, pick.device);
    } else {
        port = portOfPath(n, state.target, ports);
    }
    state.present = port != nullptr;
    if (port)
        state.facts = *port;
    return state;
}

std::string comPortTip(const ComPortState& state) {
    std::string tip;
    if (state.target.empty())
        tip = "no device";
    else if (!state.present)
        tip = state.target + kTipGap + (state.problem.empty() ? "not present" : state.problem);
    else {
        const PortFacts& facts = *state.facts;
        tip = facts.device;
        if (!facts.product.empty())
            tip += kTipGap + facts.product;
        if (!facts.serialNumber.empty())
            tip += kTipGap + facts.serialNumber;
        if (facts.busy)
            tip += std::string(kTipGap) + "busy";
    }
    // For example "/dev/ttyUSB1   not present   (ZARVEX_COM5)".
    if (!state.variable.empty())
        tip += kTipGap + ("(" + state.variable + ")");
    return tip;
}

} // namespace zarvex
