// Feeds arbitrary bytes to the LoaderDefault.ini reader as the settings file, with fake
// targets for everything it sets, and reads one position of the same file as the brand
// reader does. Any crash or sanitizer report is a fault.

#include "app/settings/config_reader.h"
#include "fuzz_files.h"
#include "fuzz_loader.h"

#include <cstddef>
#include <cstdint>

namespace {
constexpr const char* kFiles[] = {zarvex::kLoaderDefaultsFile};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zarvex::fuzz::makePrivateFolder("zarvex-config-fuzz", kFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zarvex;
    fuzz::InFolder inside;
    fuzz::writeFile(kLoaderDefaultsFile, data, size);
    fuzz::FuzzLoader rig;
    ScriptState script;
    StartupSettings startup;
    ConfigTargets targets{rig.state, script, startup, rig.port, rig.view, rig.op, rig.events};
    readLoaderDefaults(targets, kLoaderDefaultsFile);
    const int position = int(size % kConfigPositions) + 1;
    (void)configValue(position, kLoaderDefaultsFile);
    return 0;
}
