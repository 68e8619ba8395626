#include "app/settings/config_reader.h"

#include "app/settings/settings_table.h"

namespace zarvex {

namespace {

class Reading {
public:
    explicit Reading(ConfigTargets& t) : writes_{t, std::nullopt, std::nullopt} {}

    void apply(const ConfigLine& line) {
        if (line.tooLong) {
            note("line " + std::to_string(line.lineNumber) + " of LoaderDefault.ini is longer than " +
                 std::to_string(kConfigLineLimit) + " characters; setting " + std::to_string(line.position) +
                 " was ignored.");
            return;
        }
        const auto value = line.value();
        if (!value)
            return;
        const SettingRow& row = settingRow(line.position);
        const ValueFate fate = takeSetting(row, *value, &writes_);
        if (fate == ValueFate::TooLong)
            note("setting " + std::to_string(line.position) + " in line " + std::to_string(line.lineNumber) +
                 " of LoaderDefault.ini is longer than " + std::to_string(row.room) +
                 " characters and was ignored.");
        else if (fate == ValueFate::Refused && row.refusal.readerMessage)
            writes_.targets.op.showMessage(row.refusal.readerMessage);
    }

    // The prompts take effect once the whole file has been read.
    void finish() {
        if (writes_.normalPrompt)
            writes_.targets.link.prompts.normal = *writes_.normalPrompt;
        if (writes_.loaderPrompt)
            writes_.targets.link.prompts.loader = *writes_.loaderPrompt;
    }

private:
    void note(const std::string& text) { writes_.targets.op.showMessage("Note: " + text); }

    SettingWrites writes_;
};

} // namespace

ConfigScan readLoaderDefaults(ConfigTargets& targets, const std::string& path) {
    Reading reading(targets);
    const ConfigScan scan = scanConfigFile(path, [&](const ConfigLine& line) { reading.apply(line); });
    if (scan.opened)
        reading.finish();
    return scan;
}

} // namespace zarvex
