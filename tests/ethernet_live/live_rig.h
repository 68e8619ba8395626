#pragma once
// The Ethernet link with the real TCP client and the real clock, against zarvex-unit
// listening on 127.0.0.1. Only the loopback address is ever contacted.

#include "link/ethernet_link.h"
#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"
#include "support/fake_views.h"
#include "support/real_rig.h"
#include "support/unit_process.h"

#include <optional>
#include <string>

namespace zarvex::test {

// A port on 127.0.0.1 that refuses connections: one that was free a moment ago.
int refusingPort();

struct LiveRig : RealRig {
    RecordingEthernetDialog dialog;
    EthernetLink eth{ctx, link, dialog};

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
