#include "app/common/finding_text.h"

#include "app/common/escaped_text.h"

namespace zarvex {

std::string findingPlace(const Finding& f) {
    std::string text = f.file;
    if (f.line > 0)
        text += ":" + std::to_string(f.line);
    if (f.line > 0 && f.column > 0)
        text += ":" + std::to_string(f.column);
    return text;
}

std::string findingLine(const Finding& f) {
    return findingPlace(f) + ": " + severityName(f.severity) + ": " + escapedBytes(f.message) + " [" +
           f.rule + "]";
}

} // namespace zarvex
