// The grammar of --port sim[:OPTIONS]: zarvex-unit's options without their dashes, split at
// commas, and what is refused with the option's name.

#include "app/common/run_options.h"
#include "app/common/sim_unit.h"

#include <gtest/gtest.h>

using namespace zarvex;

namespace {

// The text mixes an option with a value, a bare flag, a one-character prompt, a number, an empty
// item between two commas and realtime; the empty item is skipped, not refused, realtime lands on
// SimOptions itself, and the rest land on the unit and its config.
TEST(SimOptions, TakeTheUnitsOptionsWithoutDashes) {
    const SimReading read = readSimOptions("version=3.1,start-loader,loader-prompt=>,slow=20,,realtime");
    ASSERT_TRUE(read.options) << read.error;
    const SimOptions& o = *read.options;
    EXPECT_EQ(o.unit.config.versionText, "3.1");
    EXPECT_TRUE(o.unit.config.startInLoaderMode);
    EXPECT_EQ(o.unit.config.loaderPrompt, '>');
    EXPECT_EQ(o.unit.slowMs, 20);
    EXPECT_TRUE(o.realtime);
    // echo is not in the text, so it comes from the unit's defaults.
    EXPECT_TRUE(o.unit.config.echo) << "a serial unit echoes";

    // An empty text is taken and gives the defaults; value() would throw if it were refused.
    const SimOptions plain = readSimOptions("").options.value();
    EXPECT_FALSE(plain.realtime);
    EXPECT_EQ(plain.unit.config.versionText, "2.06");
}

// Each message need only appear inside the error; unit options are named with their dashes
// restored, while tcp, log and help are named as written.
TEST(SimOptions, RefusedWithTheOptionsName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"version", "--version needs a value"},
        {"entry,silent", "--entry needs a value"},
        {"loader-prompt=>>", "--loader-prompt"},
        {"tcp=4000", "tcp is an option of the served unit"},
        {"log=x.log", "log is an option of the served unit"},
        {"colour=red", "unknown option '--colour'"},
        {"close-after=-1", "--close-after"},
        {"help", "help is not an option of sim"},
    };
    for (const auto& [text, message] : cases) {
        const SimReading sim = readSimOptions(text);
        EXPECT_FALSE(sim.options) << text << " was taken";
        EXPECT_NE(sim.error.find(message), std::string::npos) << text << ": " << sim.error;
    }
}

// The text after "sim:" is kept as it stands, yet a refused option still refuses the whole port,
// quoting the full --port text.
TEST(SimOptions, PortChoice) {
    std::string error;
    const auto sim = readPortChoice("sim:silent", error);
    ASSERT_TRUE(sim) << error;
    EXPECT_EQ(sim->kind, PortChoice::Kind::Sim);
    EXPECT_EQ(sim->simOptions, "silent");
    EXPECT_EQ(readPortChoice("sim", error)->simOptions, "");
    EXPECT_FALSE(readPortChoice("sim:silence", error));
    EXPECT_NE(error.find("--port sim:silence"), std::string::npos) << error;
}

} // namespace
