// The argument forms, the escapes and the number reading every command shares.

#include "script/arguments.h"

#include <gtest/gtest.h>

using namespace zarvex;

namespace {

// formQ takes the text after the first quote with the line's last character dropped (`_SC "ver" `
// gives `ver"`, `_CS "open` gives `ope`); formP takes what follows the blanks after the word,
// keeping trailing blanks; formC takes the text up to the closing quote, or to the end when none
// closes, and the rest after blanks as nested.
TEST(Arguments, FormsAndEscapes) {
    struct Case {
        std::string line;
        // nullopt means the form finds nothing: no quote for q, no blank after the word for p.
        std::optional<std::string> q, p;
        // Both are nullopt together when formC refuses the line.
        std::optional<std::string> cArg, cNested;
    };
    const std::vector<Case> cases = {
        {R"(_SC "ver")", "ver", R"("ver")", "ver", ""},
        {R"(_SC "ver" )", "ver\"", R"("ver" )", "ver", ""},
        {"_SC noquote", std::nullopt, "noquote", std::nullopt, std::nullopt},
        {"_FI", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {R"(_PC ")", "", R"(")", "", ""},
        {R"(_CS "2.0"   _SC "x")", R"(2.0"   _SC "x)", R"("2.0"   _SC "x")", "2.0", R"(_SC "x")"},
        {R"(_CS "open)", "ope", R"("open)", "open", ""},
        {"_LF    a b  ", std::nullopt, "a b  ", std::nullopt, std::nullopt},
        {"_LT ", std::nullopt, "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formQ(c.line), c.q) << c.line;
        EXPECT_EQ(formP(c.line), c.p) << c.line;
        const auto form = formC(c.line);
        ASSERT_EQ(form.has_value(), c.cArg.has_value()) << c.line;
        if (form) {
            EXPECT_EQ(form->argument, *c.cArg) << c.line;
            EXPECT_EQ(form->nested, *c.cNested) << c.line;
        }
    }
    // Occurrences are replaced left to right and case matters: in `^^MM^m` the first caret stays,
    // `^M` becomes CR, and `^m` is left.
    EXPECT_EQ(replaceEscape("a^Mb^M", "^M", '\r'), "a\rb\r");
    EXPECT_EQ(replaceEscape("^^MM^m", "^M", '\r'), "^\rM^m");
    // Only the named escape is replaced; `\n` and `\t` stay two characters each.
    EXPECT_EQ(replaceEscape(R"(x\r\n\t)", "\\r", '\r'), "x\r\\n\\t");
}

// What the engine and the check both get: the argument in the form of the command's row.
TEST(Arguments, ReadInTheFormOfTheCommand) {
    using F = ArgumentForm;
    // read holds text and nested, or nullopt when the form refuses the line.
    struct Case {
        F form;
        std::string line;
        std::optional<std::pair<std::string, std::string>> read; // text, nested
    };
    // None ignores anything after the word; Quoted refuses a line without a quote; an unclosed
    // quote under QuotedThenNested still reads, with no nested; AfterBlank skips several blanks
    // but needs one; Character takes even an empty quoted text but refuses an unquoted character.
    const std::vector<Case> cases = {
        {F::None, "_FI", std::pair{"", ""}},
        {F::None, "_WP anything", std::pair{"", ""}},
        {F::Quoted, R"(_SC "ver")", std::pair{"ver", ""}},
        {F::Quoted, "_SC ver", std::nullopt},
        {F::QuotedThenNested, R"(_AG "2" _LD)", std::pair{"2", "_LD"}},
        {F::QuotedThenNested, R"(_AG "2)", std::pair{"2", ""}},
        {F::AfterBlank, "_LV  date", std::pair{"date", ""}},
        {F::AfterBlank, "_LV", std::nullopt},
        {F::AfterBlankNested, R"(_DO _SC "x")", std::pair{"", R"(_SC "x")"}},
        {F::AfterBlankNested, "_DO", std::nullopt},
        {F::Character, R"(_PC ">")", std::pair{">", ""}},
        {F::Character, R"(_PC ")", std::pair{"", ""}},
        {F::Character, "_PC >", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto argument = readArgument(c.form, c.line);
        ASSERT_EQ(argument.has_value(), c.read.has_value()) << c.line;
        if (argument) {
            EXPECT_EQ(argument->text, c.read->first) << c.line;
            EXPECT_EQ(argument->nested, c.read->second) << c.line;
        }
    }
}

// readDecimal skips leading blanks, takes a sign, stops at the first non-digit, gives 0 with no
// digits and LONG_MAX on overflow; readVersion needs digits on both sides of the dot and allows
// blanks after it, and reads "2.06" as minor 6, the same as "2.6".
TEST(Arguments, NumbersAndVersions) {
    struct Case {
        std::string text;
        long decimal;
        std::optional<std::pair<long, long>> version;
    };
    const std::vector<Case> cases = {
        {"2.06", 2, std::pair{2L, 6L}},
        {"  -3.4 rest", -3, std::pair{-3L, 4L}},
        {"10", 10, std::nullopt},
        {"v2.06", 0, std::nullopt},
        {"", 0, std::nullopt},
        {"2.", 2, std::nullopt},
        {"2. 7", 2, std::pair{2L, 7L}},
        {"+5x", 5, std::nullopt},
        {"99999999999999999999999", LONG_MAX, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readDecimal(c.text), c.decimal) << c.text;
        const auto v = readVersion(c.text);
        ASSERT_EQ(v.has_value(), c.version.has_value()) << c.text;
        if (v) {
            EXPECT_EQ(v->major, c.version->first) << c.text;
            EXPECT_EQ(v->minor, c.version->second) << c.text;
        }
    }
}

} // namespace
