#pragma once
// The Ethernet link with the real TCP client and the real clock, against zarvex-unit
// listening on 127.0.0.1. Only the loopback address is ever contacted.

#include "support/real_rig.h"
#include "support/unit_process.h"

#include <optional>
#include <string>

namespace zarvex::test {

// A port on 127.0.0.1 that refuses connections: one that was free a moment ago.
int refusingPort();

// The real rig with its Ethernet link wired to the dialog and the socket.
struct LiveRig : RealRig {
    LiveRig() {
        eth.wire();
        eth.localAddress = [] { return std::optional<std::string>("127.0.0.1"); };
        state.prompts.awaited = state.prompts.normal;
        link.keepAliveTimer().setEnabled(false); // as during a script run
    }
    void connectTo(int tcpPort) {
        dialog.portText = std::to_string(tcpPort);
        eth.connectToUnit();
    }
};

} // namespace zarvex::test
