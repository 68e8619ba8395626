#include "app/settings/settings_check.h"

#include "app/settings/config_lines.h"
#include "app/settings/config_reader.h"
#include "app/settings/startup_settings.h"
#include "platform/decimal.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zarvex {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, kConfigPositions> kLabels = {
    "ComPort",        "BaudRate",        "DataBits",
    "Parity",         "StopBits",        "AutoScript",
    "ScriptFolder",   "RunMode",         "Spare9",
    "Spare10",        "Spare11",         "Spare12",
    "Spare13",        "NormalPrompt",    "LoaderPrompt",
    "Spare16",        "Spare17",         "Spare18",
    "LoaderCommand",  "TerminalShown",   "TerminalBackground",
    "TerminalText",   "Brand",           "LoadWord",
    "SkipPortSearch", "EthernetAddress", "EthernetPort",
    "Spare28",        "Spare29"};

// The settings the program takes from the file end at position 27; 28 and 29 carry nothing.
constexpr int kLastUsedPosition = 27;

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

std::string trimmed(std::string_view text) {
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

// The position a label names, 0 for a label of no position (or a spare one).
int positionNamed(const std::string& label) {
    const std::string wanted = lowerCased(label);
    for (int i = 0; i < kConfigPositions; ++i)
        if (lowerCased(kLabels[std::size_t(i)]) == wanted)
            return std::string_view(kLabels[std::size_t(i)]).starts_with("Spare") ? 0 : i + 1;
    return 0;
}

class SettingsWalk {
public:
    explicit SettingsWalk(const std::string& path) : path_(path), folder_(fs::path(path).parent_path()) {}

    SettingsCheck run() {
        std::vector<ConfigLine> lines;
        result_.readable = scanConfigFile(
            path_, [&](const ConfigLine& line) { lines.push_back(line); }, INT_MAX);
        if (!result_.readable)
            return result_;
        for (const ConfigLine& line : lines)
            take(line);
        checkLabels(lines);
        checkCount(int(lines.size()), lines.empty() ? 0 : lines.back().lineNumber);
        std::stable_sort(result_.findings.begin(), result_.findings.end(),
                         [](const Finding& a, const Finding& b) { return a.line < b.line; });
        return result_;
    }

private:
    void take(const ConfigLine& line) {
        if (line.position > kConfigPositions) {
            if (line.position == kConfigPositions + 1)
                add(line.lineNumber, Severity::Warning, "line-count",
                    "this line and every later setting line are never read: the file has more than " +
                        std::to_string(kConfigPositions) + " setting lines");
            return;
        }
        SettingRead& read = result_.positions[std::size_t(line.position - 1)];
        read.line = line.lineNumber;
        if (line.tooLong) {
            add(line.lineNumber, Severity::Warning, "value-too-long",
                "the line is longer than " + std::to_string(kConfigLineLimit) + " characters; position " +
                    std::to_string(line.position) + " keeps its default");
            return;
        }
        const std::string first = trimmed(line.text).substr(0, 1);
        if (line.text[0] == ' ' && (first == ";" || first == "["))
            add(line.lineNumber, Severity::Warning, "indented-comment",
                "this line counts as setting " + std::to_string(line.position) + " because its '" + first +
                    "' is indented; every later setting shifts by one");
        if (const auto value = line.value()) {
            read.value = std::string(*value);
            checkValue(line.position, line.lineNumber, *value);
        }
    }

    // The room a position's value has in the program's work area; 0 for the full line.
    static std::size_t room(int position) {
        switch (position) {
        case 6:
            return decltype(StartupSettings::autoScriptPath)::maxLength;
        case 19:
            return kLoaderCommandWorkArea;
        case 2:
        case 3:
        case 4:
        case 5:
        case 8:
        case 24:
        case 25:
        case 26:
        case 27:
            return kConfigWorkArea;
        default:
            return 0;
        }
    }

    void checkValue(int position, int lineNumber, std::string_view value) {
        const std::string text = trimmed(value);
        const auto refuse = [&](Severity severity, const std::string& rule, const std::string& why) {
            add(lineNumber, severity, rule,
                "setting " + std::to_string(position) + " (" + kLabels[std::size_t(position - 1)] +
                    "): " + why);
        };
        const std::string_view taken = value.substr(std::min(value.size(), value.find_first_not_of(' ')));
        if (room(position) != 0 && taken.size() > room(position))
            refuse(Severity::Warning, "value-too-long",
                   "the value is longer than the " + std::to_string(room(position)) +
                       " characters the setting takes; the default stays");
        else if (position == 1 && text.find_first_of("123456789") == std::string::npos)
            refuse(Severity::Warning, "invalid-com-port",
                   "'" + text + "' has no COM port number; no port is tried first");
        else if (position == 2 && std::find(kConfigBaudRates.begin(), kConfigBaudRates.end(),
                                            readDecimal(value)) == kConfigBaudRates.end())
            refuse(Severity::Error, "invalid-baud-rate",
                   "'" + text +
                       "' is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200; the "
                       "program reports it and keeps 38400");
        else if (position >= 3 && position <= 5 && !text.empty() &&
                 !lineSettingTaken(position, readDecimal(value)))
            refuse(Severity::Warning, "invalid-value", "'" + text + "' is refused; the default stays");
        else if (position == 6)
            checkAutoScript(value, lineNumber);
    }

    static bool lineSettingTaken(int position, long n) {
        return position == 3 ? n >= 5 && n <= 8 : position == 4 ? n >= 0 && n <= 4 : n == 1 || n == 2;
    }

    void checkAutoScript(std::string_view value, int lineNumber) {
        const std::string name(value.substr(std::min(value.size(), value.find_first_not_of(' '))));
        if (name.empty())
            return;
        const fs::path path = fs::path(name).is_absolute() ? fs::path(name) : folder_ / name;
        std::error_code error;
        if (!fs::is_regular_file(path, error))
            add(lineNumber, automatic() ? Severity::Error : Severity::Warning, "missing-auto-script",
                "setting 6 (AutoScript): the script '" + name + "' does not exist (looked for at " +
                    path.lexically_normal().string() + ")");
    }

    // Position 8 as the program reads it: AUTOMATIC in any case, blanks anywhere.
    bool automatic() const {
        const auto& mode = result_.positions[7].value;
        if (!mode)
            return false;
        std::string text;
        for (char c : *mode)
            if (c != ' ')
                text.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
        return text == "AUTOMATIC";
    }

    // Labels are for people only; one that names another position, in a file that uses the
    // demo's labels, says that a line is missing, extra or out of place. A run of lines
    // shifted alike is one finding, at its first line.
    void checkLabels(const std::vector<ConfigLine>& lines) {
        int matching = 0;
        std::vector<std::pair<const ConfigLine*, int>> other;
        for (const ConfigLine& line : lines) {
            if (line.tooLong || line.position > kConfigPositions || line.text.find('=') == std::string::npos)
                continue;
            const int named = positionNamed(trimmed(line.text.substr(0, line.text.find('='))));
            if (named == line.position)
                ++matching;
            else if (named != 0)
                other.emplace_back(&line, named);
        }
        if (matching == 0)
            return;
        for (std::size_t i = 0; i < other.size();) {
            const auto [line, named] = other[i];
            const int shift = line->position - named;
            std::size_t end = i + 1;
            while (end < other.size() && other[end].first->position - other[end].second == shift)
                ++end;
            const std::size_t more = end - i - 1;
            add(line->lineNumber, Severity::Warning, "label-mismatch",
                "the label names setting " + std::to_string(named) + " (" + kLabels[std::size_t(named - 1)] +
                    "), but this line is setting " + std::to_string(line->position) +
                    (more > 0 ? ", and " + std::to_string(more) + " later labels are off by as much" : "") +
                    ": a line before it is missing, extra or out of place");
            i = end;
        }
    }

    void checkCount(int count, int lastLine) {
        if (count < kLastUsedPosition)
            add(lastLine, Severity::Warning, "line-count",
                "the file has " + std::to_string(count) + " setting lines; settings " +
                    std::to_string(count + 1) + " to " + std::to_string(kLastUsedPosition) +
                    " keep their defaults");
    }

    void add(int line, Severity severity, const std::string& rule, const std::string& message) {
        result_.findings.push_back({path_, line, 0, severity, rule, message});
    }

    std::string path_;
    fs::path folder_;
    SettingsCheck result_;
};

} // namespace

SettingsCheck checkSettings(const std::string& path) {
    return SettingsWalk(path).run();
}

const char* settingLabel(int position) {
    return position >= 1 && position <= kConfigPositions ? kLabels[std::size_t(position - 1)] : "";
}

} // namespace zarvex
