#pragma once
// Bytes as one printable line: \r, \n and \\ spelled out, anything else outside
// printable ASCII as \xNN. Transcripts, events and the checker's findings use it.

#include <string>
#include <string_view>

namespace zarvex {

std::string escapedBytes(std::string_view bytes);

// Message-box texts use CR between lines; the log shows them as line ends.
std::string printableText(std::string_view text);

// A message as `zarvex run` shows it: its place in front ("load.sld:7: "), the unit's CR
// as a line end, no line end at its end.
std::string shownMessage(const std::string& place, const std::string& text);

} // namespace zarvex
