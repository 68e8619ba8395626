// Feeds arbitrary command lines to the zarvex option parsers: the input split at NUL bytes
// into arguments (an empty input is no argument at all), given to the program's, to
// `zarvex run`'s and, as the text after "sim:", the first argument to the simulated unit's.
// Any crash or sanitizer report is a fault; a refused command line is not.

#include "app/common/run_options.h"
#include "app/common/sim_unit.h"
#include "app/loader/options.h"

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
    (void)zarvex::parseRunOptions(args);
    if (!args.empty())
        (void)zarvex::readSimOptions(args[0]); // a refusal comes back named, never thrown
    return 0;
}
