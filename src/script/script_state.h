#pragma once
// What a script run keeps from one command line to the next, and across runs: the script
// line table, the unit's last reply, the operator's last answer, the unit's command words
// and how far the load commands have described the image.

#include "platform/fixed_text.h"
#include "script/unit_values.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zarvex {

struct ScriptState {
    static constexpr int kRows = 300;
    static constexpr int kColumns = 210;

    std::string scriptPath;
    // The command lines read so far; the reader fills row lineIndex up to columnIndex.
    std::array<std::array<char, kColumns>, kRows> lines{};
    std::int32_t lineIndex = 0;
    std::int32_t columnIndex = 0;

    FixedText<1000> lastReply; // what _QC got, without line ends
    bool finishRequested = false;
    bool questionAsked = false;
    bool questionConfirmed = false;

    std::string loaderEntryCommand = "LOADR\r\n";
    std::string loadCommandWord = "LF";

    // The load chain: _LF named a file that opens, _LA took its size and sum, _LV gave its
    // version. Only a complete chain makes _LD send a load header.
    bool imageNamed = false;
    bool imageSummed = false;
    bool imageDescribed = false;

    // The unit-data values this run was given before it started (one a pool its script
    // names), the pools whose `_UD` has run, and those whose value has gone into a command.
    UnitValues unitData;
    std::vector<std::string> unitDataTaken;
    std::vector<std::string> unitDataSent;

    // Row access for the table; callers keep indexes in range.
    char* row(int index) { return lines.at(static_cast<std::size_t>(index)).data(); }
    void clearTable() {
        for (auto& r : lines)
            r.fill('\0');
        lineIndex = 0;
        columnIndex = 0;
    }
};

} // namespace zarvex
