#include "app/run/run_operator.h"

#include <ostream>

namespace zarvex {

std::string shownMessage(const std::string& place, const std::string& text) {
    std::string line = place + printableText(text);
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

RunOperator::RunOperator(std::optional<bool> answerOk, std::ostream& err)
    : err_(err), questions_(answerOk, err) {}

void RunOperator::showMessage(const std::string& text) {
    err_ << shownMessage(place ? place() : std::string(), text) << std::endl;
}

bool RunOperator::askOkCancel(const std::string& title, const std::string& text) {
    return questions_.askOkCancel(title, text);
}

bool RunOperator::askYesNo(const std::string& title, const std::string& text) {
    return questions_.askYesNo(title, text);
}

std::optional<std::string> RunOperator::chooseOpenFile(const std::string& initialDir,
                                                       const std::string& filter) {
    return questions_.chooseOpenFile(initialDir, filter);
}

std::optional<FontChoice> RunOperator::chooseFont(const FontChoice& current) {
    return questions_.chooseFont(current);
}

} // namespace zarvex
