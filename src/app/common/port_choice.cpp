#include "app/common/port_choice.h"

#include "app/common/sim_unit.h"
#include "platform/com_map.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zarvex {

namespace {

// The port texts of the form SCHEME://HOST:PORT, one row a scheme; any other scheme is
// refused rather than read as a path.
struct EndpointScheme {
    std::string_view prefix; // lower case; matched without regard to case
    PortChoice::Kind kind;
};
// knownForms and readSchemeText both read this table, so a new row is accepted as a port and named
// in every refusal's list of forms.
constexpr EndpointScheme kEndpointSchemes[] = {
    {"tcp://", PortChoice::Kind::Tcp},
    {"rfc2217://", PortChoice::Kind::Rfc2217},
};

std::string knownForms() {
    std::string forms;
    for (const EndpointScheme& scheme : kEndpointSchemes)
        forms += std::string(scheme.prefix) + "HOST:PORT, ";
    return forms + "usb:KEY=VALUE, sim[:OPTIONS], a device path or COM<n>";
}

PortReading refused(const std::string& text, PortFault fault, const std::string& why) {
    PortReading reading;
    reading.fault = fault;
    reading.error = text + ": " + why;
    return reading;
}

PortReading chosen(PortChoice choice) {
    PortReading reading;
    reading.choice = std::move(choice);
    return reading;
}

PortChoice portChoice(PortChoice::Kind kind, const std::string& text) {
    PortChoice choice;
    choice.kind = kind;
    choice.text = text;
    return choice;
}

// Requiring a leading digit keeps from_chars from taking a sign, so "-1" is refused. Trailing
// characters ("12a") and values too large for long also give nullopt, while "007" gives 7.
std::optional<long> wholeNumber(std::string_view text) {
    long value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// The length of "SCHEME://" at the start of the text (a letter, then letters, digits, '+',
// '-' or '.'); 0 when it has none.
std::size_t schemeLength(std::string_view text) {
    const auto end = text.find("://");
    if (end == std::string_view::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return 0;
    const bool word = std::all_of(text.begin(), text.begin() + std::ptrdiff_t(end), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    return word ? end + 3 : 0;
}

PortReading readSchemeText(const std::string& text, std::size_t length) {
    const auto scheme =
        std::find_if(std::begin(kEndpointSchemes), std::end(kEndpointSchemes),
                     [&](const EndpointScheme& s) { return startsWithNoCase(text, s.prefix); });
    if (scheme == std::end(kEndpointSchemes))
        return refused(text, PortFault::UnknownScheme,
                       "unknown scheme '" + text.substr(0, length) + "'; a port is " + knownForms());
    const EndpointReading endpoint = readEndpoint(std::string_view(text).substr(length));
    if (!endpoint.endpoint) {
        PortReading reading =
            refused(text, PortFault::BadEndpoint,
                    std::string(endpointFaultText(endpoint.fault)) + "; give " + std::string(scheme->prefix) +
                        "HOST:PORT or " + std::string(scheme->prefix) + "[IPV6]:PORT");
        // The endpoint's own fault is kept beside BadEndpoint, so a caller can tell which part of
        // HOST:PORT was wrong.
        reading.endpointFault = endpoint.fault;
        return reading;
    }
    PortChoice choice = portChoice(scheme->kind, text);
    choice.endpoint = *endpoint.endpoint;
    return chosen(std::move(choice));
}

PortReading readSimText(const std::string& text) {
    PortChoice choice = portChoice(PortChoice::Kind::Sim, text);
    // The min keeps the bare "sim" (three characters) from going out of range: "sim" gives "" and
    // "sim:fast" gives "fast".
    choice.simOptions = text.substr(std::min<std::size_t>(4, text.size()));
    const SimReading sim = readSimOptions(choice.simOptions);
    if (!sim.options)
        return refused(text, PortFault::BadSim, sim.error);
    return chosen(std::move(choice));
}

PortReading readUsbText(const std::string& text) {
    std::string error;
    const auto usb = parseUsbSelector(text, error);
    if (!usb) {
        PortReading reading;
        reading.fault = PortFault::BadUsb;
        reading.error = error; // begins with the text
        return reading;
    }
    PortChoice choice = portChoice(PortChoice::Kind::Usb, text);
    choice.usb = *usb;
    return chosen(std::move(choice));
}

PortReading readComText(const std::string& text) {
    // startsWithNoCase has already ensured at least three characters, so substr(3) is in range.
    // "COM" alone leaves "" and is refused, "com07" gives 7, and "COM+3" is refused by
    // wholeNumber.
    const auto n = wholeNumber(std::string_view(text).substr(3));
    if (!n || *n < kFirstComPort || *n > kLastComPort)
        return refused(text, PortFault::BadCom, "COM ports are COM1 to COM16");
    PortChoice choice = portChoice(PortChoice::Kind::Com, text);
    choice.comNumber = int(*n);
    return chosen(std::move(choice));
}

} // namespace

PortReading readPortText(const std::string& text) {
    if (const std::size_t length = schemeLength(text); length > 0)
        return readSchemeText(text, length);
    if (text == "sim" || text.starts_with("sim:"))
        return readSimText(text);
    if (isUsbPortText(text))
        return readUsbText(text);
    if (startsWithNoCase(text, "com") && text.find('/') == std::string::npos)
        return readComText(text);
    // Anything left without a '/' is refused, for example "SIM" or "ttyUSB0". Everything with a
    // '/' is taken as a device path without checking that it exists.
    if (text.find('/') == std::string::npos)
        return refused(text, PortFault::NotAPort, "not a port; a port is " + knownForms());
    PortChoice choice = portChoice(PortChoice::Kind::Device, text);
    choice.device = text;
    return chosen(std::move(choice));
}

std::optional<PortChoice> readPortChoice(const std::string& text, std::string& error) {
    PortReading reading = readPortText(text);
    // `error` is written only on failure, so a caller that passes an empty string still has it
    // empty on success.
    if (!reading.choice)
        error = "--port " + reading.error;
    return std::move(reading.choice);
}

std::function<std::string()> usbPortLocator(QtSerialPort& port, PortLister listPorts, UsbSelector selector) {
    // The port is captured by reference, so it must outlive the returned function. The lister and
    // selector are moved into the closure, and every call lists the ports afresh.
    return [&port, listPorts = std::move(listPorts), selector = std::move(selector)] {
        const std::string device = pickPort(selector, listPorts()).device;
        // While no device matches, the override is left as it was and the empty string tells the
        // caller to keep waiting.
        if (!device.empty())
            port.setDeviceOverride(kDevicePathPort, device);
        return device;
    };
}

} // namespace zarvex
