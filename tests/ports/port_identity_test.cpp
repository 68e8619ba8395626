// Picking one serial port by its USB facts: the usb: text, and the match over a list of
// ports made up for the test.

#include "app/common/run_options.h"
#include "platform/port_identity.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zarvex;

namespace {

// Facts for one USB adapter; the location becomes its one by-path link, which the location rows
// match either bare or with the /dev/serial/by-path/ prefix.
PortFacts usbPort(const std::string& device, std::uint16_t vid, std::uint16_t pid, const std::string& serial,
                  const std::string& location) {
    PortFacts port;
    port.device = device;
    port.vendorId = vid;
    port.productId = pid;
    port.serialNumber = serial;
    port.byPath = {"/dev/serial/by-path/" + location};
    return port;
}

// Two adapters of one make, one of another, and a port without USB facts.
const std::vector<PortFacts>& bench() {
    // Built once, on the first call, and returned by reference, so every row picks from the same
    // four ports; the last has only a device name, so no usb: key can match it.
    static const std::vector<PortFacts> ports = [] {
        std::vector<PortFacts> list = {
            usbPort("/dev/ttyUSB0", 0x0403, 0x6001, "FT1234", "pci-0000:00:14.0-usb-0:2:1.0-port0"),
            usbPort("/dev/ttyUSB1", 0x0403, 0x6001, "FT9876", "pci-0000:00:14.0-usb-0:3:1.0-port0"),
            usbPort("/dev/ttyACM0", 0x2e8a, 0x000a, "E6614103", "pci-0000:00:14.0-usb-0:4:1.0"),
        };
        PortFacts plain;
        plain.device = "/dev/ttyS0";
        list.push_back(plain);
        return list;
    }();
    return ports;
}

TEST(PortIdentity, PicksTheOnePortThatMatchesEveryKey) {
    struct Row {
        const char* text;
        const char* device; // empty: no single match
        int matches;
        const char* error;
    };
    // The rows show the matching rules: the serial must match whole (FT12 finds nothing), ids may
    // drop leading zeros or carry 0x, all keys must hold on one port (the vid of one make with the
    // other make's serial finds none), a location must be a whole link name rather than its start,
    // and "usb:" and key names ignore case. Two matches give the count and both devices, with no
    // device picked.
    const Row rows[] = {
        {"usb:serial=FT1234", "/dev/ttyUSB0", 1, ""},
        {"usb:serial=FT12", "", 0, "no serial port matches usb:serial=FT12"},
        {"usb:vid=2e8a,pid=a", "/dev/ttyACM0", 1, ""},
        {"usb:vid=0x0403", "", 2, "2 serial ports match usb:vid=0x0403: /dev/ttyUSB0, /dev/ttyUSB1"},
        {"usb:vid=0403,pid=6001,serial=FT9876", "/dev/ttyUSB1", 1, ""},
        {"usb:vid=0403,serial=E6614103", "", 0, "no serial port matches usb:vid=0403,serial=E6614103"},
        {"usb:location=pci-0000:00:14.0-usb-0:3:1.0-port0", "/dev/ttyUSB1", 1, ""},
        {"usb:location=/dev/serial/by-path/pci-0000:00:14.0-usb-0:4:1.0", "/dev/ttyACM0", 1, ""},
        {"usb:location=pci-0000:00:14.0-usb-0:3", "", 0,
         "no serial port matches usb:location=pci-0000:00:14.0-usb-0:3"},
        {"USB:SERIAL=FT1234", "/dev/ttyUSB0", 1, ""},
    };
    for (const Row& row : rows) {
        std::string error;
        const auto selector = parseUsbSelector(row.text, error);
        ASSERT_TRUE(selector) << row.text << ": " << error;
        const PortPick pick = pickPort(*selector, bench());
        EXPECT_EQ(pick.device, row.device) << row.text;
        EXPECT_EQ(pick.matches, row.matches) << row.text;
        EXPECT_EQ(pick.error, row.error) << row.text;
    }
}

TEST(PortIdentity, MalformedUsbTextIsAUsageError) {
    // Each text breaks one rule: no keys, a key without "=", an empty value, an empty key, an
    // unknown key, a five-digit id, an id that is not hex, a negative id, a key given twice, and
    // an empty item inside or at the end.
    for (const char* text :
         {"usb:", "usb:serial", "usb:serial=", "usb:=FT1", "usb:colour=red", "usb:vid=12345", "usb:vid=xyz",
          "usb:pid=-1", "usb:serial=A,serial=B", "usb:serial=A,,vid=1", "usb:serial=A,"}) {
        std::string error;
        EXPECT_FALSE(parseUsbSelector(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        // The same text given to zarvex run is a usage error that names it.
        const ParsedRunOptions parsed = parseRunOptions({"load.sld", "--port", text});
        EXPECT_NE(parsed.error.find(text), std::string::npos) << text << ": " << parsed.error;
    }
}

TEST(PortIdentity, RunTakesAUsbPortAndAReconnectTime) {
    const ParsedRunOptions parsed =
        parseRunOptions({"load.sld", "-p", "usb:serial=FT1234", "--reconnect", "0"});
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    ASSERT_TRUE(parsed.options.port);
    EXPECT_EQ(parsed.options.port->kind, PortChoice::Kind::Usb);
    EXPECT_EQ(parsed.options.port->usb.serial, "FT1234");
    EXPECT_EQ(parsed.options.reconnectSeconds, 0);
    // Without --reconnect the time is 15 seconds; 0 is taken, while a negative, a word, 3601 and
    // an empty value are refused.
    EXPECT_EQ(parseRunOptions({"load.sld"}).options.reconnectSeconds, 15);
    for (const char* bad : {"-1", "soon", "3601", ""})
        EXPECT_FALSE(parseRunOptions({"load.sld", "--reconnect", bad}).error.empty()) << bad;
}

} // namespace
