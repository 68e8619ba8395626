// zarvex-unit: a virtual unit on a pseudo-terminal or a TCP port, for tests and demos.
// The protocol lives in UnitModel; the tool only moves bytes, paces them and applies the faults
// that need time (stall, slow answers, closing the link): see server.h.

#include "event_wait.h"
#include "options.h"
#include "server.h"
#include "tcp_endpoint.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace zarvex::unit;
    Options options;
    try {
        options = parseOptions(argc, argv);
        if (options.tcp && !isListenAddress(options.listenHost))
            throw UsageError{"--listen-host: expected an IPv4 or IPv6 address, got '" + options.listenHost +
                             "'"};
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zarvex-unit: %s\n", e.message.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    catchExitSignals();
    return Server(std::move(options)).run();
}
