#pragma once
// What identifies a serial port beyond its device path: the COM number it has under the
// current map, the /dev/serial/by-id and /dev/serial/by-path links that point at it and
// the USB facts of its adapter. A `usb:` port text picks the one port whose facts match
// all of its keys. Plain data and plain functions, testable over a made-up list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvex {

struct PortFacts {
    std::string device;              // canonical device path
    int comNumber = 0;               // 0: no COM number maps to it
    std::string comVariable;         // ZARVEX_COM<n> when the mapping came from it
    std::vector<std::string> byId;   // links in the by-id folder, full paths
    std::vector<std::string> byPath; // links in the by-path folder, full paths
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    std::string serialNumber;
    std::string manufacturer;
    std::string product;
    bool accessible = true; // this user may open it
    bool busy = false;      // another program holds it

    bool operator==(const PortFacts&) const = default;
};

// The keys of a `usb:` port text; an absent key matches any port.
struct UsbSelector {
    std::string text; // as given, "usb:serial=FT1234"
    std::optional<std::string> serial;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    std::optional<std::string> location; // a by-path link name, without its folder
};

inline constexpr const char* kUsbPrefix = "usb:";

// True for a text that starts with "usb:" (in any case), whether well formed or not.
bool isUsbPortText(const std::string& text);
// "usb:KEY=VALUE[,KEY=VALUE...]" with the keys serial, vid, pid (hex) and location; each
// key at most once. nullopt with the reason in `error` for anything else.
std::optional<UsbSelector> parseUsbSelector(const std::string& text, std::string& error);

bool portMatches(const UsbSelector& selector, const PortFacts& port);
std::vector<PortFacts> matchingPorts(const UsbSelector& selector, const std::vector<PortFacts>& ports);

// The outcome of picking one port for a selector: the device, or why there is none.
struct PortPick {
    std::string device; // empty when none or more than one matched
    std::string error;  // "no serial port matches usb:...", or every match named
    int matches = 0;
};
PortPick pickPort(const UsbSelector& selector, const std::vector<PortFacts>& ports);

// A vendor or product id as four lower-case hex digits.
std::string hexId(std::uint16_t id);
// The last part of a path: the link name in its folder.
std::string linkName(const std::string& path);
// One line per port for people: device, COM number, USB ids, serial, links.
std::string portLine(const PortFacts& port);
// "no access", "busy" or "free".
std::string portStateText(const PortFacts& port);
// The adapter's maker and product name, "FTDI FT232R USB UART"; empty when neither is known.
std::string productText(const PortFacts& port);
// "0403:6001" ("?" for an id that is not known); empty when neither is known.
std::string usbIdText(const PortFacts& port);

} // namespace zarvex
