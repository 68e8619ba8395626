// What the station prints while it runs and at its end: plain lines only when a phase
// changes (not with every per cent) or a slot fails, rows redrawn in place on a terminal,
// ports that keep their distinguishing end, the time in front of each line of a log, and
// the CSV and table forms of its summaries.

#include "app/common/text_table.h"
#include "app/station/stamped_lines.h"
#include "app/station/station_screen.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <sstream>

using namespace zarvex;

namespace {

SlotLine lineAt(SlotPhase phase, const std::string& result = {}, int percent = 0) {
    SlotLine line;
    line.slot = "a";
    line.port = "/dev/ttyUSB0";
    line.phase = phase;
    line.percent = percent;
    line.result = result;
    line.running = phase != SlotPhase::Done;
    return line;
}

TEST(StationScreen, PlainLinesOnlyWhenThePhaseChanges) {
    std::ostringstream out;
    StationScreen screen(out, false, false);
    for (const int percent : {0, 40, 80})
        screen.show({lineAt(SlotPhase::Loading, "", percent)});
    screen.show({lineAt(SlotPhase::AwaitingPrompt)});
    screen.unitEnded(lineAt(SlotPhase::Done, "failed"), "load.sld:7: Error! no prompt");
    screen.show({lineAt(SlotPhase::Done, "failed")});
    EXPECT_EQ(out.str(), "a /dev/ttyUSB0: loading\n"
                         "a /dev/ttyUSB0: waiting for prompt\n"
                         "a /dev/ttyUSB0: done, failed: load.sld:7: Error! no prompt\n");
}

TEST(StationScreen, TerminalRowsAreRedrawnInPlace) {
    std::ostringstream out;
    StationScreen screen(out, true, true);
    const std::vector<SlotLine> first = {lineAt(SlotPhase::Probing), lineAt(SlotPhase::Loader)};
    screen.show(first);
    const std::string once = out.str();
    EXPECT_EQ(once.find("\x1b["), once.find("\x1b[K")) << "the first drawing moves up nowhere";
    EXPECT_NE(once.find("units"), std::string::npos) << "--loop shows the units of each slot";
    screen.show(first);
    EXPECT_EQ(out.str(), once) << "nothing changed, nothing drawn";
    screen.show({lineAt(SlotPhase::Loading, "", 5), lineAt(SlotPhase::Loader)});
    EXPECT_EQ(out.str().substr(once.size(), 4), "\x1b[3A") << "back over the header and two rows";
    screen.close();
    const std::size_t closedAt = out.str().size();
    screen.show({lineAt(SlotPhase::Done, "ok"), lineAt(SlotPhase::Loader)});
    EXPECT_EQ(out.str().substr(closedAt, 1), "\r") << "after close the rows start afresh below";
}

// A failure is on the board the moment the run reports it, once, and again at the end with
// the unit's id.
TEST(StationScreen, AFailingSlotShowsItsErrorCodeAtOnce) {
    std::ostringstream out;
    StationScreen screen(out, false, false);
    SlotLine line = lineAt(SlotPhase::Loader);
    screen.show({line});
    line.errorCode = "no-response";
    screen.show({line});
    screen.show({line});
    line = lineAt(SlotPhase::Done, "failed");
    line.errorCode = "no-response";
    line.unitId = "SN-7";
    screen.unitEnded(line, "load.sld:3: no reply");
    screen.show({line});
    EXPECT_EQ(out.str(), "a /dev/ttyUSB0: loader\n"
                         "a /dev/ttyUSB0: failing, no-response\n"
                         "a SN-7 /dev/ttyUSB0: done, failed no-response: load.sld:3: no reply\n");

    std::ostringstream rows;
    StationScreen board(rows, true, false);
    board.show({line});
    EXPECT_NE(rows.str().find("SN-7"), std::string::npos) << rows.str();
    EXPECT_NE(rows.str().find("no-response"), std::string::npos) << rows.str();
}

// Three adapters on one hub differ only at the end of their by-path names: the board keeps it.
TEST(StationScreen, LongPortsKeepTheirEnd) {
    const std::string hub = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:";
    std::ostringstream out;
    StationScreen screen(out, true, false);
    std::vector<SlotLine> lines;
    for (const char* port : {"1.1:1.0-port0", "1.2:1.0-port0", "1.3:1.0-port0"}) {
        lines.push_back(lineAt(SlotPhase::Loader));
        lines.back().port = hub + port;
    }
    screen.show(lines);
    for (const char* end : {"1.1:1.0-port0", "1.2:1.0-port0", "1.3:1.0-port0"})
        EXPECT_NE(out.str().find(end), std::string::npos) << out.str();

    const struct {
        std::string text;
        std::size_t width;
        std::string kept;
    } cases[] = {
        {"/dev/ttyUSB0", 32, "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", 20, "...FT232R-if00-port0"},
        {"abc", 2, ".."},
        {"/dev/g\xc3\xa4rt", 7, "...\xc3\xa4rt"}, // ä whole
        {"/dev/g\xc3\xa4rt", 6, "...rt"},         // not half of it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(endKept(c.text, c.width), c.kept) << c.text;
        EXPECT_LE(endKept(c.text, c.width).size(), c.width);
    }
}

// A log gets the time in front of every line, however the writes cut the lines.
TEST(StampedLines, EveryLineStartsWithTheTime) {
    std::ostringstream target;
    int stamps = 0;
    StampedLines stamped(target.rdbuf(), [&] { return "T" + std::to_string(++stamps) + " "; });
    std::ostream out(&stamped);
    out << "a /dev/ttyUSB0: load"
        << "ing\n"
        << "b: done\n\nc";
    out.put('!');
    out << std::flush;
    EXPECT_EQ(target.str(), "T1 a /dev/ttyUSB0: loading\nT2 b: done\nT3 \nT4 c!");

    const auto stamp = QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ a$");
    std::ostringstream real;
    {
        const StampedStream log(real, false);
        real << "a\n";
    }
    real << "after\n";
    const QStringList lines = QString::fromStdString(real.str()).split('\n');
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << real.str();
    EXPECT_EQ(lines[1], "after") << "the stream is as it was";
    std::ostringstream terminal;
    {
        const StampedStream board(terminal, true);
        terminal << "a\n";
    }
    EXPECT_EQ(terminal.str(), "a\n") << "a terminal gets no times";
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
