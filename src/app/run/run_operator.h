#pragma once
// The operator of `zarvex run`: every message goes to stderr with its place in front
// (the script file and line while the script runs), questions take the --answer preset,
// and each is handed to the record as it happens.

#include "app/loader/headless_views.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace zarvex {

// True for a message that reports a failure: "Error!", "Error opening", "Timeout error!",
// "Upload cancelled/incomplete" and the like.
bool isErrorMessage(const std::string& text);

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
    // A message as shown (place included), and whether it reports a failure.
    std::function<void(const std::string& text, bool error)> onMessage;
    std::function<void(const std::string& text, const std::string& answer)> onQuestion;

private:
    std::ostream& err_;
    HeadlessOperator questions_;
};

} // namespace zarvex
