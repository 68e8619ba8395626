#pragma once
// readLoaderDefaults: applies LoaderDefault.ini at start-up. Every setting is carried
// out as its line completes; the two prompt characters take effect after the whole file.
// A missing file changes nothing and says nothing. Only an invalid baud rate is reported,
// and so are lines and values too long for their buffers, which are refused whole.

#include "app/settings/config_lines.h"
#include "app/settings/startup_settings.h"
#include "link/link_state.h"
#include "platform/operator.h"
#include "platform/serial_port.h"
#include "platform/views.h"
#include "script/script_state.h"

#include <array>

namespace zarvex {

// What the settings write to: the link's prompts and ports, the unit's command words,
// the start-up choices, the (closed) serial port, the main
// window's baud label, terminal look and script folder, and the Ethernet dialog's boxes.
struct ConfigTargets {
    LinkState& link;
    ScriptState& script;
    StartupSettings& startup;
    SerialPort& port;
    MainView& view;
    EthernetDialogView& ethernet;
    Operator& op;
};

inline constexpr std::array<int, 8> kConfigBaudRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr const char* kInvalidBaudMessage =
    "Error! Baud Rate set in LoaderDefault.ini file is invalid!";
// Positions 2-5, 8, 24-27 are worked on in an area of this many characters; position 19
// has two fewer, for the CR LF appended to it.
inline constexpr std::size_t kConfigWorkArea = 19;
inline constexpr std::size_t kLoaderCommandWorkArea = 17;

// False when the file could not be opened (and nothing was changed).
bool readLoaderDefaults(ConfigTargets& targets, const std::string& path = kLoaderDefaultsFile);

} // namespace zarvex
