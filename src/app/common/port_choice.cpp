#include "app/common/port_choice.h"

#include "app/common/sim_unit.h"
#include "platform/com_map.h"

#include <charconv>

namespace zarvex {

namespace {

PortChoice portChoice(PortChoice::Kind kind, const std::string& text) {
    PortChoice choice;
    choice.kind = kind;
    choice.text = text;
    return choice;
}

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

std::optional<PortChoice> readTcp(const std::string& text, std::string& error) {
    const std::string rest = text.substr(6);
    const auto colon = rest.rfind(':');
    const auto port = colon == std::string::npos ? std::nullopt : wholeNumber(rest.substr(colon + 1));
    if (colon == 0 || !port || *port < 1 || *port > 65535) {
        error = "--port " + text + ": give tcp://HOST:PORT with a port from 1 to 65535";
        return std::nullopt;
    }
    PortChoice choice = portChoice(PortChoice::Kind::Tcp, text);
    choice.host = rest.substr(0, colon);
    choice.tcpPort = int(*port);
    return choice;
}

// HOST:PORT, an IPv6 literal in brackets: the host and the text after it; nullopt when the
// host is missing, or an IPv6 literal is not in brackets.
std::optional<std::pair<std::string, std::string>> splitHost(const std::string& text) {
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string::npos || close == 1 || text.find(':') > close)
            return std::nullopt;
        return std::pair{text.substr(1, close - 1), text.substr(close + 1)};
    }
    const auto colon = text.find(':');
    if (colon == 0 || colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
        return std::nullopt;
    return std::pair{text.substr(0, colon), text.substr(colon)};
}

// rfc2217://HOST:PORT, an IPv6 literal in brackets.
std::optional<PortChoice> readRfc2217(const std::string& text, std::string& error) {
    const auto hostAndRest = splitHost(text.substr(10));
    const std::string rest = hostAndRest ? hostAndRest->second : std::string();
    const long port = rest.starts_with(':') ? wholeNumber(rest.substr(1)).value_or(0) : 0;
    if (!hostAndRest || port < 1 || port > 65535) {
        error = "--port " + text +
                ": give rfc2217://HOST:PORT with a port from 1 to 65535 (an IPv6 address in brackets)";
        return std::nullopt;
    }
    PortChoice choice = portChoice(PortChoice::Kind::Rfc2217, text);
    choice.host = hostAndRest->first;
    choice.tcpPort = int(port);
    return choice;
}

} // namespace

std::optional<PortChoice> readPortChoice(const std::string& text, std::string& error) {
    if (text == "sim" || text.starts_with("sim:")) {
        PortChoice choice = portChoice(PortChoice::Kind::Sim, text);
        choice.simOptions = text.substr(std::min<std::size_t>(4, text.size()));
        try {
            parseSimOptions(choice.simOptions);
        } catch (const unit::UsageError& e) {
            error = "--port " + text + ": " + e.message;
            return std::nullopt;
        }
        return choice;
    }
    if (startsWithNoCase(text, "tcp://"))
        return readTcp(text, error);
    if (startsWithNoCase(text, "rfc2217://"))
        return readRfc2217(text, error);
    if (isUsbPortText(text)) {
        auto usb = parseUsbSelector(text, error);
        if (!usb) {
            error = "--port " + error;
            return std::nullopt;
        }
        PortChoice choice = portChoice(PortChoice::Kind::Usb, text);
        choice.usb = *usb;
        return choice;
    }
    if (startsWithNoCase(text, "com") && text.find('/') == std::string::npos) {
        const auto n = wholeNumber(std::string_view(text).substr(3));
        if (!n || *n < kFirstComPort || *n > kLastComPort) {
            error = "--port " + text + ": COM ports are COM1 to COM16";
            return std::nullopt;
        }
        PortChoice choice = portChoice(PortChoice::Kind::Com, text);
        choice.comNumber = int(*n);
        return choice;
    }
    if (text.find('/') == std::string::npos) {
        error = "--port takes COM<n>, a device path, usb:KEY=VALUE, tcp://HOST:PORT, rfc2217://HOST:PORT or "
                "sim[:OPTIONS], not '" +
                text + "'";
        return std::nullopt;
    }
    PortChoice choice = portChoice(PortChoice::Kind::Device, text);
    choice.device = text;
    return choice;
}

} // namespace zarvex
