#include "app/run/run_operator.h"

#include <cctype>
#include <ostream>

namespace zarvex {

namespace {

std::string lowerCased(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

bool isErrorMessage(const std::string& text) {
    const std::string lower = lowerCased(text);
    return lower.starts_with("error") || lower.find("error!") != std::string::npos ||
           lower.starts_with("upload cancelled") || lower == "exiting script";
}

RunOperator::RunOperator(std::optional<bool> answerOk, std::ostream& err)
    : err_(err), questions_(answerOk, err) {}

void RunOperator::showMessage(const std::string& text) {
    const std::string shown = (place ? place() : std::string()) + printableText(text);
    std::string line = shown;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    err_ << line << std::endl;
    if (onMessage)
        onMessage(line, isErrorMessage(text));
}

bool RunOperator::askOkCancel(const std::string& title, const std::string& text) {
    const bool ok = questions_.askOkCancel(title, text);
    if (onQuestion)
        onQuestion(printableText(text), ok ? "ok" : "cancel");
    return ok;
}

bool RunOperator::askYesNo(const std::string& title, const std::string& text) {
    const bool yes = questions_.askYesNo(title, text);
    if (onQuestion)
        onQuestion(printableText(text), yes ? "yes" : "no");
    return yes;
}

std::optional<std::string> RunOperator::chooseOpenFile(const std::string& initialDir,
                                                       const std::string& filter) {
    return questions_.chooseOpenFile(initialDir, filter);
}

std::optional<FontChoice> RunOperator::chooseFont(const FontChoice& current) {
    return questions_.chooseFont(current);
}

} // namespace zarvex
