// Feeds arbitrary bytes to the script reader and the dispatcher as a script file, with a
// virtual unit on the serial link and virtual time, and to the script check. Any crash or sanitizer report is
// a fault; so is a run that never ends (libFuzzer's -timeout catches a loop that stops the virtual clock).
// The script and two small images live in a private folder, the working folder while a run lasts, so that
// `_LF image.bin` finds its file.

#include "fuzz_files.h"
#include "fuzz_loader.h"
#include "script/script_check.h"
#include "unit_model.h"

#include <cstddef>
#include <cstdint>

namespace {

// Past either the run is stopped: two minutes of virtual time, or as many pumps as a few
// prompt waits that run out take.
constexpr std::int64_t kVirtualBudgetMs = 120000;
constexpr long kPumpBudget = 600;
// Each pass of a wait moves virtual time on by this much.
constexpr int kStepMs = 100;
constexpr const char* kScriptName = "script.sld";
constexpr const char* kFiles[] = {kScriptName, "image.bin", "empty.bin"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zarvex::fuzz::makePrivateFolder("zarvex-script-fuzz", kFiles);
    zarvex::fuzz::InFolder inside;
    std::uint8_t image[700];
    for (std::size_t i = 0; i < sizeof image; ++i)
        image[i] = std::uint8_t(i * 7 + 3);
    zarvex::fuzz::writeFile("image.bin", image, sizeof image);
    zarvex::fuzz::writeFile("empty.bin", image, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zarvex;
    fuzz::InFolder inside;
    fuzz::writeFile(kScriptName, data, size);
    // The check walks the same lines without running them.
    (void)checkScript(kScriptName);
    fuzz::FuzzEngine rig;
    unit::UnitModel unit({.keepHistory = false});
    test::openWithPeer(rig.port, 1, [&unit](std::string_view bytes) { return unit.receive(bytes); });
    rig.op.answers = {true, false, true};
    rig.clock.stepMs = kStepMs;
    rig.limitRun(kVirtualBudgetMs, kPumpBudget);
    rig.script.scriptPath = kScriptName;
    rig.script.clearTable();
    try {
        rig.engine.runScript();
    } catch (const fuzz::RunOverBudget&) {
        // The run did not end after its Stop; the budget bounds its cost.
    }
    return 0;
}
