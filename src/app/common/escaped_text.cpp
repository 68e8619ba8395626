/*
 * Makes bytes and unit texts fit for a terminal line or a log: escapedBytes spells out every
 * non-printable byte, printableText turns carriage returns into line ends, and shownMessage puts a
 * place in front of such a text.
 */
#include "app/common/escaped_text.h"

#include <array>
#include <cstdio>

namespace zarvex {

std::string escapedBytes(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (byte >= 0x20 && byte < 0x7F)
            out += c;
        else {
            // Five characters hold "\xNN" and its terminator; byte 0x1B, for example, gives
            // "\x1B".
            std::array<char, 5> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02X", unsigned(byte));
            out += hex.data();
        }
    }
    return out;
}

std::string printableText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR before LF is dropped and a lone CR becomes LF, so "a\rb\r\n" gives "a\nb\n".
        if (text[i] != '\r')
            out.push_back(text[i]);
        else if (i + 1 == text.size() || text[i + 1] != '\n')
            out.push_back('\n');
    }
    return out;
}

std::string shownMessage(const std::string& place, const std::string& text) {
    std::string line = place + printableText(text);
    // Strips every trailing line end, not only the last.
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

} // namespace zarvex
