/*
 * Classifies a host text by trying IPv4, then IPv6, then a name, in that order. canonicalHost
 * rewrites only a valid IPv4 literal, dropping leading zeros from each number. Labels are split on
 * every dot, so the empty labels left by doubled, leading or trailing dots fail both the IPv4 test
 * and the name test.
 */
#include "platform/host_text.h"

#include <QHostAddress>
#include <QString>

#include <algorithm>
#include <string_view>
#include <vector>

namespace zarvex {

namespace {

constexpr std::size_t kLongestName = 253;
constexpr std::size_t kLongestLabel = 63;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isNameCharacter(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

std::vector<std::string_view> labelsOf(std::string_view text) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    // "a..b" gives the labels "a", "", "b", and a text without dots gives one label, the whole
    // text.
    for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', start)) {
        labels.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    labels.push_back(text.substr(start));
    return labels;
}

bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), isDigit);
}

bool isIPv4(std::string_view text) {
    const std::vector<std::string_view> parts = labelsOf(text);
    if (parts.size() != 4)
        return false;
    return std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
        // all_of stops at the first failing test, so stoi only ever sees one to three digits and
        // cannot throw. "256" fails the bound, while "010" passes and canonicalHost turns it into
        // "10".
        return !part.empty() && part.size() <= 3 && allDigits(part) && std::stoi(std::string(part)) <= 255;
    });
}

// Brackets belong to the port text around the address, never to the address itself.
bool isIPv6(const std::string& text) {
    // Brackets and white space are refused before Qt parses the text, so "[::1]" is not IPv6 here.
    if (text.find(':') == std::string::npos || text.find_first_of("[] \t\r\n") != std::string::npos)
        return false;
    QHostAddress address;
    return address.setAddress(QString::fromStdString(text)) &&
           address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool isName(std::string_view text) {
    if (text.empty() || text.size() > kLongestName)
        return false;
    const std::vector<std::string_view> labels = labelsOf(text);
    const bool labelsFit = std::all_of(labels.begin(), labels.end(), [](std::string_view label) {
        return !label.empty() && label.size() <= kLongestLabel &&
               std::all_of(label.begin(), label.end(), isNameCharacter);
    });
    // "10.1" has valid labels but an all-digit last one, so it is refused both as a name and as
    // IPv4.
    return labelsFit && !allDigits(labels.back());
}

} // namespace

HostForm hostForm(const std::string& text) {
    if (isIPv4(text))
        return HostForm::IPv4;
    if (isIPv6(text))
        return HostForm::IPv6;
    if (isName(text))
        return HostForm::Name;
    return HostForm::Invalid;
}

std::string canonicalHost(const std::string& text) {
    if (!isIPv4(text))
        return text;
    std::string decimal;
    for (std::string_view part : labelsOf(text)) {
        if (!decimal.empty())
            decimal += '.';
        decimal += std::to_string(std::stoi(std::string(part)));
    }
    return decimal;
}

} // namespace zarvex
