#pragma once
// The operator of `zarvex run`: every message goes to stderr with its place in front
// (the script file and line while the script runs), and questions take the --answer
// preset. What the messages mean is not its business: the core publishes them with their
// level, and the record and the transcript take them from there.

#include "app/loader/headless_views.h"
#include "events/events.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace zarvex {

class RunOperator : public Operator {
public:
    RunOperator(std::optional<bool> answerOk, std::ostream& err);

    void showMessage(const std::string& text) override;
    bool askOkCancel(const std::string& title, const std::string& text) override;
    bool askYesNo(const std::string& title, const std::string& text) override;
    std::optional<std::string> chooseOpenFile(const std::string& initialDir,
                                              const std::string& filter) override;
    std::optional<FontChoice> chooseFont(const FontChoice& current) override;

    // The place put in front of a message ("load.sld:7: "); empty outside the script.
    std::function<std::string()> place;

private:
    std::ostream& err_;
    HeadlessOperator questions_;
};

// The settings file's notes: shown on stderr like every message, and published as
// information, so that the record and the transcript have them. They never fail the run.
class SettingsOperator : public Operator {
public:
    SettingsOperator(Operator& op, EventBus& events) : op_(op), events_(events) {}

    void showMessage(const std::string& text) override;
    bool askOkCancel(const std::string& title, const std::string& text) override;
    bool askYesNo(const std::string& title, const std::string& text) override;
    std::optional<std::string> chooseOpenFile(const std::string& dir, const std::string& filter) override;
    std::optional<FontChoice> chooseFont(const FontChoice& current) override;

private:
    Operator& op_;
    EventBus& events_;
};

// The line on stderr that tells of a serial port lost, waited for or back; nothing for
// other events.
void noteLinkEvent(std::ostream& err, const Event& event);

} // namespace zarvex
