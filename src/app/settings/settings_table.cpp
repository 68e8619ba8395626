#include "app/settings/settings_table.h"

#include "app/settings/config_reader.h"
#include "platform/decimal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace zarvex {

namespace {

constexpr std::array<int, 8> kBaudRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Most values are worked on in an area of this many characters; the loader command has
// two fewer, for the CR LF appended to it.
constexpr std::size_t kWorkArea = 19;
constexpr std::size_t kLoaderCommandArea = 17;

// One "%d" of formatted input at `pos`: white space, a sign, digits. nullopt without a
// digit or when the number does not fit a long (no value that large is acceptable).
std::optional<long> scanNumber(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos])))
        return std::nullopt;
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    if (ec != std::errc())
        return std::nullopt;
    pos = std::size_t(end - text.data());
    return negative ? -value : value;
}

// Blanks and tabs only, or nothing at all.
bool blankOnly(std::string_view value) {
    return value.find_first_not_of(" \t") == std::string_view::npos;
}

// The rules, one per position that carries a setting. Each judges the value and, when it is
// given writes, sets the position's target.

// From the first digit 1-9 on; "COM05" gives 5, "0" and "COM" give nothing.
ValueFate comPort(std::string_view value, SettingWrites* w) {
    const auto start = value.find_first_of("123456789");
    if (start == std::string_view::npos)
        return ValueFate::Refused;
    int port = 0;
    const auto [end, ec] = std::from_chars(value.data() + start, value.data() + value.size(), port);
    if (ec != std::errc())
        return ValueFate::Refused;
    if (w)
        w->targets.link.configuredComPort = port;
    return ValueFate::Taken;
}

ValueFate baudRate(std::string_view value, SettingWrites* w) {
    const long baud = readDecimal(value);
    if (std::find(kBaudRates.begin(), kBaudRates.end(), baud) == kBaudRates.end())
        return ValueFate::Refused;
    if (w) {
        w->targets.port.setBaud(int(baud));
        w->targets.link.shown.baud = std::to_string(w->targets.port.baud());
        w->targets.events.publish(w->targets.link.shown);
    }
    return ValueFate::Taken;
}

// Positions 3 to 5 take a number in a range; a blank value is no number and changes
// nothing, except for the parity, which reads it as 0.
ValueFate dataBits(std::string_view value, SettingWrites* w) {
    const long n = readDecimal(value);
    if (n < 5 || n > 8)
        return blankOnly(value) ? ValueFate::Ignored : ValueFate::Refused;
    if (w)
        w->targets.port.setDataBits(int(n));
    return ValueFate::Taken;
}

ValueFate parity(std::string_view value, SettingWrites* w) {
    const long n = readDecimal(value);
    if (n < 0 || n > 4)
        return ValueFate::Refused;
    if (w)
        w->targets.port.setParity(int(n));
    return ValueFate::Taken;
}

ValueFate stopBits(std::string_view value, SettingWrites* w) {
    const long n = readDecimal(value);
    if (n != 1 && n != 2)
        return blankOnly(value) ? ValueFate::Ignored : ValueFate::Refused;
    if (w)
        w->targets.port.setStopBits(int(n));
    return ValueFate::Taken;
}

ValueFate autoScript(std::string_view value, SettingWrites* w) {
    if (w)
        w->targets.startup.autoScriptPath.assign(value);
    return ValueFate::Taken;
}

ValueFate scriptFolder(std::string_view value, SettingWrites* w) {
    if (w)
        w->targets.window.setScriptDialogDir(std::string(value));
    return ValueFate::Taken;
}

// AUTOMATIC turns the automatic run on; any other value leaves it as the command line set it.
ValueFate runMode(std::string_view value, SettingWrites* w) {
    if (value != "AUTOMATIC")
        return ValueFate::Ignored;
    if (w)
        w->targets.startup.automaticMode = true;
    return ValueFate::Taken;
}

// An empty value would make the prompt a NUL that no unit sends; it keeps the default.
ValueFate normalPrompt(std::string_view value, SettingWrites* w) {
    if (value.empty())
        return ValueFate::Ignored;
    if (w)
        w->normalPrompt = value[0];
    return ValueFate::Taken;
}

ValueFate loaderPrompt(std::string_view value, SettingWrites* w) {
    if (value.empty())
        return ValueFate::Ignored;
    if (w)
        w->loaderPrompt = value[0];
    return ValueFate::Taken;
}

ValueFate loaderCommand(std::string_view value, SettingWrites* w) {
    if (value.empty())
        return ValueFate::Ignored;
    if (w)
        w->targets.script.loaderEntryCommand = std::string(value) + "\r\n";
    return ValueFate::Taken;
}

// The terminal is shown when start-up reads the file, so only 0 changes it.
ValueFate terminalShown(std::string_view value, SettingWrites* w) {
    if (w && readDecimal(value) == 0)
        w->targets.window.toggleTerminalVisible();
    return ValueFate::Taken;
}

std::optional<int> terminalColour(std::string_view value) {
    const long item = readDecimal(value);
    return item >= 0 && item <= 5 ? std::optional(int(item)) : std::nullopt;
}

ValueFate terminalBackground(std::string_view value, SettingWrites* w) {
    const auto colour = terminalColour(value);
    if (!colour)
        return ValueFate::Ignored;
    if (w)
        w->targets.window.setTerminalBackground(*colour);
    return ValueFate::Taken;
}

ValueFate terminalText(std::string_view value, SettingWrites* w) {
    const auto colour = terminalColour(value);
    if (!colour)
        return ValueFate::Ignored;
    if (w)
        w->targets.window.setTerminalTextColor(*colour);
    return ValueFate::Taken;
}

// The brand reader takes position 23 before the windows are made (see branding.h).
ValueFate brand(std::string_view, SettingWrites*) {
    return ValueFate::Taken;
}

ValueFate loadWord(std::string_view value, SettingWrites* w) {
    if (value.empty())
        return ValueFate::Ignored;
    if (w)
        w->targets.script.loadCommandWord = std::string(value);
    return ValueFate::Taken;
}

// TRUE, in capitals and alone, skips the search; any other value leaves it on.
ValueFate skipPortSearch(std::string_view value, SettingWrites* w) {
    if (value != "TRUE")
        return ValueFate::Ignored;
    if (w)
        w->targets.startup.skipPortSearch = true;
    return ValueFate::Taken;
}

// "%d.%d.%d.%d": all four numbers converted, each 0 to 255; what follows is ignored.
ValueFate ethernetAddress(std::string_view text, SettingWrites* w) {
    std::array<long, 4> parts{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && (pos >= text.size() || text[pos++] != '.'))
            return ValueFate::Ignored;
        const auto n = scanNumber(text, pos);
        if (!n || *n < 0 || *n > 255)
            return ValueFate::Ignored;
        parts[i] = *n;
    }
    if (w) {
        std::array<std::string, 4> address;
        for (std::size_t i = 0; i < parts.size(); ++i)
            address[i] = std::to_string(parts[i]);
        w->targets.events.publish(EthernetDefaultsEvent{address, std::nullopt});
    }
    return ValueFate::Taken;
}

ValueFate ethernetPort(std::string_view text, SettingWrites* w) {
    std::size_t pos = 0;
    const auto n = scanNumber(text, pos);
    if (!n || *n < 0 || *n > 65535)
        return ValueFate::Ignored;
    if (w)
        w->targets.events.publish(EthernetDefaultsEvent{std::nullopt, std::to_string(*n)});
    return ValueFate::Taken;
}

constexpr Refusal kOutOfRange{};
constexpr Refusal kNoComPort{Severity::Warning, "invalid-com-port",
                             "has no COM port number; no port is tried first"};
constexpr Refusal kNoBaudRate{Severity::Error, "invalid-baud-rate",
                              "is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200; the "
                              "program reports it and keeps 38400",
                              kInvalidBaudMessage};

constexpr std::size_t kScriptRoom = decltype(StartupSettings::autoScriptPath)::maxLength;
constexpr ValueText Skipped = ValueText::BlanksSkipped;

constexpr SettingRow spare(int position, const char* label) {
    return {position, label, Skipped, 0, nullptr, kOutOfRange, false};
}

// Position, label, how the value is taken, its room (0: the line's limit alone), its rule
// (nullptr: spare), how a refused value is reported (only positions 1 to 5 refuse any), and
// whether it names the automatic script.
constexpr std::array<SettingRow, kConfigPositions> kRows = {{
    {1, "ComPort", Skipped, 0, comPort, kNoComPort, false},
    {2, "BaudRate", Skipped, kWorkArea, baudRate, kNoBaudRate, false},
    {3, "DataBits", Skipped, kWorkArea, dataBits, kOutOfRange, false},
    {4, "Parity", Skipped, kWorkArea, parity, kOutOfRange, false},
    {5, "StopBits", Skipped, kWorkArea, stopBits, kOutOfRange, false},
    {6, "AutoScript", Skipped, kScriptRoom, autoScript, kOutOfRange, true},
    {7, "ScriptFolder", Skipped, 0, scriptFolder, kOutOfRange, false},
    {8, "RunMode", ValueText::BlanksDropped, kWorkArea, runMode, kOutOfRange, false},
    spare(9, "Spare9"),
    spare(10, "Spare10"),
    spare(11, "Spare11"),
    spare(12, "Spare12"),
    spare(13, "Spare13"),
    {14, "NormalPrompt", Skipped, 0, normalPrompt, kOutOfRange, false},
    {15, "LoaderPrompt", Skipped, 0, loaderPrompt, kOutOfRange, false},
    spare(16, "Spare16"),
    spare(17, "Spare17"),
    spare(18, "Spare18"),
    {19, "LoaderCommand", Skipped, kLoaderCommandArea, loaderCommand, kOutOfRange, false},
    {20, "TerminalShown", Skipped, 0, terminalShown, kOutOfRange, false},
    {21, "TerminalBackground", Skipped, 0, terminalBackground, kOutOfRange, false},
    {22, "TerminalText", Skipped, 0, terminalText, kOutOfRange, false},
    {23, "Brand", Skipped, 0, brand, kOutOfRange, false},
    {24, "LoadWord", Skipped, kWorkArea, loadWord, kOutOfRange, false},
    {25, "SkipPortSearch", Skipped, kWorkArea, skipPortSearch, kOutOfRange, false},
    {26, "EthernetAddress", Skipped, kWorkArea, ethernetAddress, kOutOfRange, false},
    {27, "EthernetPort", Skipped, kWorkArea, ethernetPort, kOutOfRange, false},
    spare(28, "Spare28"),
    spare(29, "Spare29"),
}};

// Row n stands at index n - 1, and a row has a rule exactly when it is no spare; the run
// mode's row is the one whose taken value the check compares.
constexpr bool wellFormed() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const SettingRow& row = kRows[i];
        const bool spareLabel = std::string_view(row.label).starts_with("Spare");
        const bool carries = int(i) + 1 <= kLastSettingPosition && !spareLabel;
        if (row.position != int(i) + 1 || (row.rule != nullptr) != carries)
            return false;
    }
    return kRows[std::size_t(kRunModePosition - 1)].rule == runMode;
}
static_assert(wellFormed());

} // namespace

const SettingRow& settingRow(int position) {
    return kRows.at(std::size_t(position - 1));
}

std::string takenValue(const SettingRow& row, std::string_view value) {
    if (row.text == ValueText::BlanksSkipped) {
        const auto start = value.find_first_not_of(' ');
        return start == std::string_view::npos ? std::string() : std::string(value.substr(start));
    }
    std::string out;
    for (char c : value)
        if (c != ' ')
            out.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    return out;
}

ValueFate takeSetting(const SettingRow& row, std::string_view value, SettingWrites* writes) {
    const std::string taken = takenValue(row, value);
    if (row.room != 0 && taken.size() > row.room)
        return ValueFate::TooLong;
    return row.rule ? row.rule(taken, writes) : ValueFate::Ignored;
}

int positionNamed(std::string_view label) {
    const auto lower = [](std::string_view text) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        return out;
    };
    const std::string wanted = lower(label);
    for (const SettingRow& row : kRows)
        if (lower(row.label) == wanted)
            return row.rule ? row.position : 0;
    return 0;
}

} // namespace zarvex
