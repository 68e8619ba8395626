// Feeds arbitrary command lines to the zarvex option parser: the input split at NUL bytes
// into arguments (an empty input is no argument at all). Any crash or sanitizer report is
// a fault. Parsers of later subcommands belong here too, each behind its own first byte
// once there are several.

#include "app/options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    if (size > 0)
        args.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(char(data[i]));
    }
    (void)zarvex::parseOptions(args);
    return 0;
}
