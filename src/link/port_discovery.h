#pragma once
// Finding the unit on a serial port: probe one port for either prompt (probePort),
// search ports 1 to 14 (searchPorts), fall back to the configured port after a failed
// search, and the RS-232 menu entries (COM n, None, Search, the baud rates), the hidden
// "Use COM" check box and the hidden timing test.

#include "link/link.h"
#include "link/link_context.h"

#include <functional>
#include <string>

namespace zarvex {

class PortDiscovery {
public:
    static constexpr int kSearchFirstPort = 1;
    static constexpr int kSearchLastPort = 14; // 15 and 16 only through the menu

    // probePort results.
    static constexpr int kFound = 1;
    static constexpr int kNoAnswer = 0;
    static constexpr int kNoSuchPort = -1;
    static constexpr int kCannotOpen = -2;

    PortDiscovery(LinkContext& ctx, Link& link);

    // Probes port n with a CR for the normal, then the loader prompt; kFound .. kCannotOpen.
    // The check is published as a PortCheckEvent before and after.
    int probePort(int n);
    // 1 when the unit answered on one of ports 1 to 14, -1 otherwise.
    int searchPorts();
    // After a failed search: opens configuredComPort without probing it.
    void openConfiguredPort();
    // The COM n menu entries: probe and tell the operator.
    void selectPort(int n);

    void selectNoPort();
    // Runs when the operator has closed the port (the progress window goes with it).
    std::function<void()> onClosed;
    void searchAllPorts();
    // The baud menu entries (1200 to 115200): set the rate, no probe.
    void selectBaud(int baud);

    // The hidden "Use COM" box. Changing its state, also from here, runs onUsePortToggled.
    bool comChecked() const { return comChecked_; }
    void setComChecked(bool on);
    void onUsePortToggled();

    // The hidden timing test: sends "OTPM? 1\r" `countText` times with a prompt wait and
    // gives the start and end as times of day.
    struct TimingTexts {
        std::string start;
        std::string end;
    };
    TimingTexts runTimingTest(const std::string& countText);

private:
    bool probeForPrompt(int n);
    void reportFound();
    std::string portNumberText() const { return std::to_string(ctx_.port.comNumber()); }
    std::string baudText() const { return std::to_string(ctx_.port.baud()); }

    LinkContext& ctx_;
    Link& link_;
    bool comChecked_ = false;
};

} // namespace zarvex
