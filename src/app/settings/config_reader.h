#pragma once
// readLoaderDefaults: applies LoaderDefault.ini at start-up, each position through its row
// of the settings table. Every setting is carried out as its line completes; the two
// prompt characters take effect after the whole file. A missing file changes nothing and says nothing. Only
// an invalid baud rate is reported, and so are lines and values too long for their buffers, which are refused
// whole.

#include "app/settings/config_lines.h"
#include "app/settings/startup_settings.h"
#include "app/settings/window_settings.h"
#include "events/events.h"
#include "link/link_state.h"
#include "platform/operator.h"
#include "platform/serial_port.h"
#include "script/script_state.h"

namespace zarvex {

// What the settings write to: the link's prompts and ports, the unit's command words,
// the start-up choices, the (closed) serial port, the main window's terminal look and
// script folder. A baud rate is published as a change of the link's status, the unit's
// Ethernet address and port as EthernetDefaultsEvent (the dialog's boxes take them).
struct ConfigTargets {
    LinkState& link;
    ScriptState& script;
    StartupSettings& startup;
    SerialPort& port;
    WindowSettings& window;
    Operator& op;
    EventBus& events;
};

// Shown when position 2 is not a baud rate the port offers.
inline constexpr const char* kInvalidBaudMessage =
    "Error! Baud Rate set in LoaderDefault.ini file is invalid!";

// Not opened when the file is not a regular file or could not be opened (and nothing was
// changed); a limit when reading ended at a bound, the settings before it applied.
ConfigScan readLoaderDefaults(ConfigTargets& targets, const std::string& path = kLoaderDefaultsFile);

} // namespace zarvex
