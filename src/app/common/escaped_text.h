#pragma once
// Bytes as one printable line: \r, \n and \\ spelled out, anything else outside
// printable ASCII as \xNN. Transcripts, events and the checker's findings use it.

#include <string>
#include <string_view>

namespace zarvex {

std::string escapedBytes(std::string_view bytes);

} // namespace zarvex
