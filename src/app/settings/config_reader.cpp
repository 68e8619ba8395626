/*
 * Applies each completed settings line to the program as it arrives: a Reading looks up the
 * position's row and lets takeSetting carry the value out through writes_, so settings take effect
 * in file order. The prompt characters are only parked in writes_ and reach the link in finish,
 * after the whole file. Overlong lines and values become "Note:" messages, and a refused value
 * shows its row's reader message with the file name rewritten to the file actually read.
 */
#include "app/settings/config_reader.h"

#include "app/settings/settings_table.h"

#include <filesystem>

namespace zarvex {

namespace {

class Reading {
public:
    // `file`: the name of the file read, as its messages name it.
    Reading(ConfigTargets& t, std::string file)
        : writes_{t, std::nullopt, std::nullopt}, file_(std::move(file)) {}

    void apply(const ConfigLine& line) {
        // The line's setting is skipped, so its target keeps whatever it held before.
        if (line.tooLong) {
            note("line " + std::to_string(line.lineNumber) + " of " + file_ + " is longer than " +
                 std::to_string(kConfigLineLimit) + " characters; setting " + std::to_string(line.position) +
                 " was ignored.");
            return;
        }
        const auto value = line.value();
        // A line without '=' changes nothing and says nothing.
        if (!value)
            return;
        const SettingRow& row = settingRow(line.position);
        // Passing &writes_ makes the rule write its target; TooLong is judged on the value after
        // takenValue, against row.room.
        const ValueFate fate = takeSetting(row, *value, &writes_);
        // Taken and Ignored are silent, and a refusal without a reader message is too.
        if (fate == ValueFate::TooLong)
            note("setting " + std::to_string(line.position) + " in line " + std::to_string(line.lineNumber) +
                 " of " + file_ + " is longer than " + std::to_string(row.room) +
                 " characters and was ignored.");
        else if (fate == ValueFate::Refused && row.refusal.readerMessage)
            writes_.targets.op.showMessage(named(row.refusal.readerMessage));
    }

    // The prompts take effect once the whole file has been read.
    void finish() {
        // A later prompt line overwrites an earlier one in writes_, so only the last value per
        // prompt is applied.
        if (writes_.normalPrompt)
            writes_.targets.link.prompts.normal = *writes_.normalPrompt;
        if (writes_.loaderPrompt)
            writes_.targets.link.prompts.loader = *writes_.loaderPrompt;
    }

private:
    void note(const std::string& text) { writes_.targets.op.showMessage("Note: " + text); }

    // A message about the settings file names the file that was read (--settings).
    std::string named(std::string message) const {
        // Only the first occurrence is replaced: read from "custom.ini", kInvalidBaudMessage reads
        // "...set in custom.ini file is invalid!".
        const std::string usual = kLoaderDefaultsFile;
        if (const auto at = message.find(usual); at != std::string::npos)
            message.replace(at, usual.size(), file_);
        return message;
    }

    // Holds the targets plus the two pending prompts, which start empty.
    SettingWrites writes_;
    std::string file_;
};

} // namespace

ConfigScan readLoaderDefaults(ConfigTargets& targets, const std::string& path) {
    // Only the file name is kept, so messages name "custom.ini" rather than its full path.
    Reading reading(targets, std::filesystem::path(path).filename().string());
    const ConfigScan scan = scanConfigFile(path, [&](const ConfigLine& line) { reading.apply(line); });
    // An unopened file changes nothing; a scan ended at a limit still counts as opened, so prompts
    // from the lines before it apply.
    if (scan.opened)
        reading.finish();
    return scan;
}

} // namespace zarvex
