/*
 * Splits a script command line into its argument, following the form its command declares.
 * readArgument picks formQ, formC or formP, or reads the Character form itself, and wraps the
 * result as text and a nested command line. Each form gives nullopt only when the line lacks the
 * quote or blank it starts from, so callers can tell a missing argument from an empty one.
 */
#include "script/arguments.h"

#include <cctype>
#include <climits>
#include <utility>

namespace zarvex {

std::optional<std::string> formQ(std::string_view line) {
    const auto quote = line.find('"');
    if (quote == std::string_view::npos)
        return std::nullopt;
    // The text runs to the line's last character, which is dropped. A quote that is
    // itself the last character leaves no text at all.
    if (quote + 1 >= line.size())
        return std::string();
    // For `_SC "hello"` the quote is at index 4 and the size is 11, so this takes 5 characters
    // from index 5: hello.
    return std::string(line.substr(quote + 1, line.size() - 1 - (quote + 1)));
}

std::optional<FormC> formC(std::string_view line) {
    const auto open = line.find('"');
    if (open == std::string_view::npos)
        return std::nullopt;
    const auto close = line.find('"', open + 1);
    if (close == std::string_view::npos) // never closed: the argument ends with the line
        return FormC{std::string(line.substr(open + 1)), std::string()};
    // For `_AG "2" _LD` the quotes are at indexes 4 and 6, so the argument is "2", and the nested
    // line starts at index 8 with _LD.
    FormC form{std::string(line.substr(open + 1, close - open - 1)), std::string()};
    const auto nested = line.find_first_not_of(' ', close + 1);
    if (nested != std::string_view::npos)
        form.nested = std::string(line.substr(nested));
    return form;
}

std::optional<std::string> formP(std::string_view line) {
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    // The search starts at the blank itself, so a run of blanks is skipped: "_LF  name" gives
    // "name". A line that ends in blanks gives an empty text, not nullopt.
    const auto start = line.find_first_not_of(' ', blank);
    return start == std::string_view::npos ? std::string() : std::string(line.substr(start));
}

std::optional<Argument> readArgument(ArgumentForm form, std::string_view line) {
    switch (form) {
    case ArgumentForm::None:
        return Argument{};
    case ArgumentForm::Quoted:
        if (auto text = formQ(line))
            return Argument{std::move(*text), std::string()};
        return std::nullopt;
    case ArgumentForm::QuotedThenNested:
        if (auto form = formC(line))
            return Argument{std::move(form->argument), std::move(form->nested)};
        return std::nullopt;
    case ArgumentForm::AfterBlank:
        if (auto text = formP(line))
            return Argument{std::move(*text), std::string()};
        return std::nullopt;
    case ArgumentForm::AfterBlankNested:
        if (auto nested = formP(line))
            return Argument{std::string(), std::move(*nested)};
        return std::nullopt;
    case ArgumentForm::Character: {
        const auto quote = line.find('"');
        if (quote == std::string_view::npos)
            return std::nullopt;
        // When the quote is the line's last character, substr of length 1 gives an empty text.
        return Argument{std::string(line.substr(quote + 1, 1)), std::string()};
    }
    }
    // Reached only for a value outside the listed forms.
    return std::nullopt;
}

std::string replaceEscape(std::string text, std::string_view escape, char replacement) {
    // Searching again from at + 1 steps past the inserted character. With the escape "^M",
    // "a^M^Mb" becomes "a\r\rb".
    for (auto at = text.find(escape); at != std::string::npos; at = text.find(escape, at + 1))
        text.replace(at, escape.size(), 1, replacement);
    return text;
}

} // namespace zarvex
