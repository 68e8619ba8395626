#pragma once
// The three argument forms that every script command shares and the escapes.

#include "platform/decimal.h"

#include <optional>
#include <string>
#include <string_view>

namespace zarvex {

// How a command takes its argument.
enum class ArgumentForm {
    None,
    Quoted,           // _SC "text": after the first quote, the line's last character dropped
    QuotedThenNested, // _AG "2" _LD: the quoted text, then a command to run when it holds
    AfterBlank,       // _LF name: after the first blank
    AfterBlankNested, // _DO _SC "x": after the first blank, a command to run when the answer fits
    Character,        // _PC ">": the character after the quote
};

// A command's argument as its form reads it.
struct Argument {
    std::string text;   // the argument (empty for None and AfterBlankNested)
    std::string nested; // the command line that the nested forms carry
};

// Reads the argument of a command line in the form its row of the command table names:
// the engine and the check both read through it. nullopt when the line lacks what the
// form needs (a quote, a blank); a command then does nothing with it.
std::optional<Argument> readArgument(ArgumentForm form, std::string_view line);

// Form Q: the text after the first double quote, up to but not including the line's
// last character. nullopt when the line has no double quote.
std::optional<std::string> formQ(std::string_view line);

// Form C: the text between the first double quote and the next one (or the line's end
// when it is never closed), and what follows the closing quote with blanks skipped.
struct FormC {
    std::string argument;
    std::string nested;
};
std::optional<FormC> formC(std::string_view line);

// Form P: the text after the first blank, leading blanks skipped. nullopt when the line
// has no blank.
std::optional<std::string> formP(std::string_view line);

// Replaces every two-character escape by one character.
std::string replaceEscape(std::string text, std::string_view escape, char replacement);

} // namespace zarvex
