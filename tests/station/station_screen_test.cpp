// What the station prints while it runs and at its end: plain lines only when a phase
// changes (not with every per cent), rows redrawn in place on a terminal, and the CSV and
// table forms of its summaries.

#include "app/common/text_table.h"
#include "app/station/station_screen.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace zarvex;

namespace {

SlotLine lineAt(const std::string& phase, const std::string& name, const std::string& result = {}) {
    return {"a", "/dev/ttyUSB0", phase, name, 0, result, 0, 0};
}

TEST(StationScreen, PlainLinesOnlyWhenThePhaseChanges) {
    std::ostringstream out;
    StationScreen screen(out, false, false);
    for (const char* percent : {"loading 0 %", "loading 40 %", "loading 80 %"})
        screen.show({lineAt(percent, "loading")});
    screen.show({lineAt("waiting for prompt", "waiting for prompt")});
    screen.unitEnded(lineAt("done", "done", "failed"), "load.sld:7: Error! no prompt");
    screen.show({lineAt("done", "done", "failed")});
    EXPECT_EQ(out.str(), "a /dev/ttyUSB0: loading\n"
                         "a /dev/ttyUSB0: waiting for prompt\n"
                         "a /dev/ttyUSB0: done, failed: load.sld:7: Error! no prompt\n");
}

TEST(StationScreen, TerminalRowsAreRedrawnInPlace) {
    std::ostringstream out;
    StationScreen screen(out, true, true);
    const std::vector<SlotLine> first = {lineAt("probing", "probing"), lineAt("loader", "loader")};
    screen.show(first);
    const std::string once = out.str();
    EXPECT_EQ(once.find("\x1b["), once.find("\x1b[K")) << "the first drawing moves up nowhere";
    EXPECT_NE(once.find("units"), std::string::npos) << "--loop shows the units of each slot";
    screen.show(first);
    EXPECT_EQ(out.str(), once) << "nothing changed, nothing drawn";
    screen.show({lineAt("loading 5 %", "loading"), lineAt("loader", "loader")});
    EXPECT_EQ(out.str().substr(once.size(), 4), "\x1b[3A") << "back over the header and two rows";
    screen.close();
    const std::size_t closedAt = out.str().size();
    screen.show({lineAt("done", "done", "ok"), lineAt("loader", "loader")});
    EXPECT_EQ(out.str().substr(closedAt, 1), "\r") << "after close the rows start afresh below";
}

TEST(TextTable, CsvQuotingAndAlignedColumns) {
    EXPECT_EQ(csvLine({"a", "b,c", "say \"hi\"", "two\nlines", ""}),
              "a,\"b,c\",\"say \"\"hi\"\"\",\"two\nlines\",\r\n");
    EXPECT_EQ(alignedTable({"slot", "result"}, {{"a-long-name", "ok"}, {"b", "failed"}}),
              "slot         result\n"
              "a-long-name  ok\n"
              "b            failed\n");
}

} // namespace
