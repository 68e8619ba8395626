/*
 * Checks a settings file without changing anything. SettingsWalk collects every significant line
 * with no position cap, so lines past the 29th can be reported. It records each position's line
 * and value and runs the value through takeSetting without writes, to learn what the reader would
 * refuse. Once all lines are in, it checks the automatic script, which depends on the run mode
 * read later, compares labels with positions, and counts the settings. Findings are stably sorted
 * by line, so those on one line keep the order they were added in.
 */
#include "app/settings/settings_check.h"

#include "app/settings/config_lines.h"
#include "app/settings/settings_table.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>

namespace zarvex {

namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string_view text) {
    // Trims blanks and tabs at both ends; text that is all blanks gives an empty string.
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

class SettingsWalk {
public:
    // Relative script names are resolved against the settings file's folder, not the working
    // directory.
    explicit SettingsWalk(const std::string& path) : path_(path), folder_(fs::path(path).parent_path()) {}

    SettingsCheck run() {
        std::vector<ConfigLine> lines;
        const ConfigScan scan = scanConfigFile(
            path_, [&](const ConfigLine& line) { lines.push_back(line); }, INT_MAX);
        result_.readable = scan.opened;
        // An unreadable file gives a result with no findings.
        if (!result_.readable)
            return result_;
        if (scan.limit)
            add(scan.limit->line, Severity::Error,
                scan.limit->kind == InputLimit::Kind::LineTooLong ? "physical-line-too-long"
                                                                  : "file-too-large",
                inputLimitText(*scan.limit) + "; the settings after it are not read");
        for (const ConfigLine& line : lines)
            take(line);
        checkAutoScripts();
        checkLabels(lines);
        checkCount(int(lines.size()), lines.empty() ? 0 : lines.back().lineNumber);
        std::stable_sort(result_.findings.begin(), result_.findings.end(),
                         [](const Finding& a, const Finding& b) { return a.line < b.line; });
        return result_;
    }

private:
    void take(const ConfigLine& line) {
        // Only the 30th setting line is warned about; every later one is skipped silently.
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
        // text cannot be empty here: a delivered line is non-empty unless too long, and too-long
        // lines returned above.
        const std::string first = trimmed(line.text).substr(0, 1);
        // Example: "  ; note" in fifth place is read as setting 5, which pushes StopBits to 6.
        if (line.text[0] == ' ' && (first == ";" || first == "["))
            add(line.lineNumber, Severity::Warning, "indented-comment",
                "this line counts as setting " + std::to_string(line.position) + " because its '" + first +
                    "' is indented; every later setting shifts by one");
        // The value is recorded even when refused, so positions shows what the file holds.
        if (const auto value = line.value()) {
            read.value = std::string(*value);
            checkValue(line.position, line.lineNumber, *value);
        }
    }

    // The value through the position's row, as the reader takes it: what the reader refuses
    // is reported.
    void checkValue(int position, int lineNumber, std::string_view value) {
        const SettingRow& row = settingRow(position);
        const auto refuse = [&](Severity severity, const std::string& rule, const std::string& why) {
            add(lineNumber, severity, rule,
                "setting " + std::to_string(position) + " (" + row.label + "): " + why);
        };
        // Without writes, takeSetting only judges the value, the way the reader would.
        switch (takeSetting(row, value)) {
        case ValueFate::TooLong:
            refuse(Severity::Warning, "value-too-long",
                   "the value is longer than the " + std::to_string(row.room) +
                       " characters the setting takes; the default stays");
            return;
        case ValueFate::Refused:
            // The row decides severity and rule: "9601" for the baud rate is an invalid-baud-rate
            // error.
            refuse(row.refusal.severity, row.refusal.rule,
                   "'" + trimmed(value) + "' " + row.refusal.consequence);
            return;
        case ValueFate::Taken:
        // Ignored values, such as an empty prompt, are not reported.
        case ValueFate::Ignored:
            break;
        }
    }

    // The automatic script is looked for once every line is read: the run mode, which makes
    // a missing one an error, comes after it.
    void checkAutoScripts() {
        for (int position = 1; position <= kConfigPositions; ++position) {
            const SettingRow& row = settingRow(position);
            const SettingRead& read = result_.positions[std::size_t(position - 1)];
            // The value must be Taken, and takenValue gives the name as the reader stores it,
            // leading blanks skipped.
            if (row.namesScript && read.value && takeSetting(row, *read.value) == ValueFate::Taken)
                checkAutoScript(row, takenValue(row, *read.value), read.line);
        }
    }

    void checkAutoScript(const SettingRow& row, const std::string& name, int lineNumber) {
        // An empty name means no automatic script, so there is nothing to look for.
        if (name.empty())
            return;
        const fs::path path = fs::path(name).is_absolute() ? fs::path(name) : folder_ / name;
        std::error_code error;
        // The error_code overload makes a failed lookup count as missing instead of throwing.
        if (!fs::is_regular_file(path, error))
            add(lineNumber, automatic() ? Severity::Error : Severity::Warning, "missing-auto-script",
                "setting " + std::to_string(row.position) + " (" + row.label + "): the script '" + name +
                    "' does not exist (looked for at " + path.lexically_normal().string() + ")");
    }

    // Whether the run mode turns the automatic run on, as the reader takes it.
    bool automatic() const {
        const auto& mode = result_.positions[std::size_t(kRunModePosition - 1)].value;
        // The run mode row drops blanks and capitalises, so " automatic " becomes "AUTOMATIC" and
        // is Taken.
        return mode && takeSetting(settingRow(kRunModePosition), *mode) == ValueFate::Taken;
    }

    // Labels are for people only; one that names another position, in a file that uses the
    // demo's labels, says that a line is missing, extra or out of place. A run of lines
    // shifted alike is one finding, at its first line.
    void checkLabels(const std::vector<ConfigLine>& lines) {
        // With no label matching its own position, the file is taken not to use the demo labels,
        // and nothing is reported.
        int matching = 0;
        std::vector<std::pair<const ConfigLine*, int>> other;
        for (const ConfigLine& line : lines) {
            if (line.tooLong || line.position > kConfigPositions || line.text.find('=') == std::string::npos)
                continue;
            // positionNamed gives 0 for an unknown or spare label; such lines are neither matching
            // nor other.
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
            // Example: a line in position 6 labelled StopBits (5) has shift 1.
            const int shift = line->position - named;
            std::size_t end = i + 1;
            // A run joins consecutive mismatched entries with the same shift, even when matching
            // lines lie between them.
            while (end < other.size() && other[end].first->position - other[end].second == shift)
                ++end;
            // With entries at positions 6, 7 and 8 all shifted by 1, one finding is made at the
            // first, naming 2 later labels.
            const std::size_t more = end - i - 1;
            add(line->lineNumber, Severity::Warning, "label-mismatch",
                "the label names setting " + std::to_string(named) + " (" + settingRow(named).label +
                    "), but this line is setting " + std::to_string(line->position) +
                    (more > 0 ? ", and " + std::to_string(more) + " later labels are off by as much" : "") +
                    ": a line before it is missing, extra or out of place");
            i = end;
        }
    }

    void checkCount(int count, int lastLine) {
        if (count < kLastSettingPosition)
            add(lastLine, Severity::Warning, "line-count",
                "the file has " + std::to_string(count) + " setting lines; settings " +
                    std::to_string(count + 1) + " to " + std::to_string(kLastSettingPosition) +
                    " keep their defaults");
    }

    void add(int line, Severity severity, const std::string& rule, const std::string& message) {
        // No column is given, so every finding names a line only.
        result_.findings.push_back({path_, line, 0, severity, rule, message, ""});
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
    return position >= 1 && position <= kConfigPositions ? settingRow(position).label : "";
}

} // namespace zarvex
