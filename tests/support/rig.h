#pragma once
// The loader in virtual time: the recording clock, the in-process links, a scripted operator
// and recording windows; no window and no device.

#include "support/fake_links.h"
#include "support/loader_rig.h"
#include "support/recording_clock.h"

namespace zarvex::test {

struct VirtualPlatform {
    using Clock = RecordingClock;
    using SerialPort = FakeSerialPort;
    using ClientSocket = FakeClientSocket;
};

using Rig = LoaderRig<VirtualPlatform, RecordingViews>;

} // namespace zarvex::test
