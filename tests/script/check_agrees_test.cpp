// Check and run agree on what each line does: for every script of the fuzz corpus, the
// command lines that `zarvex check` says the run takes are those a run against the
// simulated unit takes, in order (a prefix of them when the unit's answers end the run
// early, through a conditional _FI or a stop).

#include "app/common/sim_unit.h"
#include "script/script_check.h"
#include "support/loader_rig.h"
#include "support/recording_clock.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// The unit of `--port sim` with zarvex-unit's defaults.
class DefaultSimPort : public SimSerialPort {
public:
    explicit DefaultSimPort(VirtualClock& clock)
        : SimSerialPort(clock, readSimOptions("").options.value().unit) {}
};

struct SimPlatform {
    using Clock = RecordingClock;
    using SerialPort = DefaultSimPort;
    using ClientSocket = FakeClientSocket;
};

struct SimRig : LoaderRig<SimPlatform, RecordingViews> {
    SimRig() {
        port.open(nullptr);
        state.linkKind = LinkKind::Serial;
        state.prompts.awaited = state.prompts.loader;
        op.answers = {true, false, true};
    }
};

struct RunLines {
    std::vector<int> lines;
    bool toTheEnd = false; // neither stopped nor ended by _FI
};

RunLines runLines(const std::string& path) {
    SimRig rig;
    RunLines out;
    rig.events.subscribe([&](const Event& event) {
        if (const auto* line = std::get_if<LineEvent>(&event))
            out.lines.push_back(line->line);
    });
    rig.script.scriptPath = path;
    rig.script.clearTable();
    const bool completed = rig.engine.runScript().completed;
    out.toTheEnd = completed && !rig.stop.requested() && !rig.script.finishRequested;
    return out;
}

TEST(CheckAgreesWithRun, OnEveryScriptOfTheFuzzCorpus) {
    QTemporaryDir dir;
    std::ofstream(dir.filePath("image.bin").toStdString(), std::ios::binary) << std::string(700, '\x5a');
    std::ofstream(dir.filePath("empty.bin").toStdString(), std::ios::binary);
    const std::filesystem::path corpus = std::filesystem::path(ZARVEX_SOURCE_DIR) / "fuzz/corpus/script_fuzz";
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path()); // the run takes image paths from where it runs
    int scripts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::filesystem::copy_file(entry.path(), path);
        const std::vector<int> planned = checkScript(path).plannedLines;
        const RunLines run = runLines(path);
        ASSERT_LE(run.lines.size(), planned.size()) << name;
        EXPECT_TRUE(std::equal(run.lines.begin(), run.lines.end(), planned.begin())) << name;
        if (run.toTheEnd) {
            EXPECT_EQ(run.lines, planned) << name;
        }
        ++scripts;
    }
    QDir::setCurrent(previous);
    EXPECT_GT(scripts, 0) << "the corpus is where the test looks for it";
}

} // namespace
