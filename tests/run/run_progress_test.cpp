// The progress bar of `zarvex run` shares its terminal with notes on stderr and the unit's
// output on stdout, and never a line: what a terminal would show is rebuilt from the bytes
// (carriage return, clear to the end of the line, line end) and read line by line.

#include "app/run/run_progress.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace zarvex;

namespace {

// The lines a terminal shows after `bytes`: \r goes back to the line's start, ESC[K clears
// from there to its end, \n starts a new line; other text is written over what is there.
std::vector<std::string> screenLines(const std::string& bytes) {
    std::vector<std::string> lines{""};
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string& line = lines.back();
        if (bytes.compare(i, 3, "\x1b[K") == 0) {
            line.resize(column);
            i += 2;
        } else if (bytes[i] == '\r') {
            column = 0;
        } else if (bytes[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            if (column < line.size())
                line[column] = bytes[i];
            else
                line += bytes[i];
            ++column;
        }
    }
    return lines;
}

// One terminal behind stderr and stdout: both streams write into the same buffer.
struct Terminal {
    std::ostringstream screen;
    std::ostream err{screen.rdbuf()};
    std::ostream out{screen.rdbuf()};
};

void transfer(RunProgress& progress, std::int64_t from, std::int64_t to) {
    for (std::int64_t sent = from; sent <= to; sent += 250)
        progress.take(LoadProgressEvent{sent, 1000, int(sent / 250), 4, 250, true});
}

TEST(RunProgressBar, NeverSharesALineWithANoteOrTheUnit) {
    const struct {
        const char* name;
        const char* text;
        bool toStdout;
    } writers[] = {
        {"a note on stderr", "zarvex: note: the port is back\n", false},
        {"the unit's whole line", "boot> \r\n", true},
        {"the unit's line without its end", "boot> ", true},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        Terminal t;
        {
            RunProgress progress(ProgressMode::Bar, t.err);
            progress.shareLineWith(t.out);
            progress.take(TransferStartedEvent{1000, 4, "fw.bin", false});
            transfer(progress, 250, 500);
            (w.toStdout ? t.out : t.err) << w.text << std::flush;
            transfer(progress, 750, 1000);
            progress.take(TransferEndedEvent{});
        }
        const std::string shownText = std::string(w.text).substr(0, 5);
        int bars = 0;
        for (const std::string& line : screenLines(t.screen.str())) {
            const bool bar = line.find("Upload fw.bin") != std::string::npos;
            bars += bar ? 1 : 0;
            EXPECT_FALSE(bar && line.find(shownText) != std::string::npos) << line;
        }
        EXPECT_EQ(bars, 1) << "the bar is cleared, then drawn again below: " << t.screen.str();
        const std::vector<std::string> lines = screenLines(t.screen.str());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_NE(lines[lines.size() - 2].find("1000 of 1000 bytes"), std::string::npos) << t.screen.str();
    }
}

// With the bar gone, the streams are as they were.
TEST(RunProgressBar, StreamsGetTheirOwnBufferBack) {
    Terminal t;
    std::streambuf* const errBuffer = t.err.rdbuf();
    std::streambuf* const outBuffer = t.out.rdbuf();
    {
        RunProgress progress(ProgressMode::Bar, t.err);
        progress.shareLineWith(t.out);
        EXPECT_NE(t.err.rdbuf(), errBuffer);
    }
    EXPECT_EQ(t.err.rdbuf(), errBuffer);
    EXPECT_EQ(t.out.rdbuf(), outBuffer);
    RunProgress lines(ProgressMode::Lines, t.err);
    EXPECT_EQ(t.err.rdbuf(), errBuffer) << "plain lines need no watch";
}

} // namespace
