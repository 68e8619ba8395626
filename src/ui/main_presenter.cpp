#include "ui/main_presenter.h"

#include <utility>

namespace zarvex {

namespace {

template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
// clang 14 (the fuzz build) deduces an aggregate's arguments only with a guide.
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

} // namespace

MainPresenter::MainPresenter(EventBus& events, MainWindowView& window, PortCheckView& portCheck)
    : events_(events), window_(window), portCheck_(portCheck),
      token_(events.subscribe([this](const Event& event) { present(event); })) {}

MainPresenter::~MainPresenter() {
    events_.unsubscribe(token_);
}

void MainPresenter::present(const Event& event) {
    std::visit(Overloaded{
                   [this](const StatusEvent& e) { window_.showStatus(e.text); },
                   [this](const ScriptReadyEvent& e) { window_.setScriptButtonsEnabled(e.ready); },
                   [this](const BusyEvent& e) { window_.setBusyCursor(e.busy); },
                   [this](const LinkStatusEvent& e) { showLinkStatus(e); },
                   [this](const TransferStartedEvent& e) {
                       if (!e.raw)
                           showTransfer(true);
                   },
                   [this](const TransferEndedEvent&) {
                       if (menusHidden_)
                           showTransfer(false);
                   },
                   [this](const PortCheckEvent& e) { showPortCheck(e); },
                   // The operator cannot touch the window while automatic mode runs its script.
                   [this](const AutomaticRunEvent& e) { window_.setWindowEnabled(!e.running); },
                   [this](const EndingEvent&) { window_.hideWindow(); },
                   [](const auto&) {},
               },
               event);
}

// Only what changed is set. The RS-232 menu closes while Ethernet is connected, the
// Ethernet menu while a unit answers on a serial port.
void MainPresenter::showLinkStatus(const LinkStatusEvent& status) {
    const LinkStatusEvent before = std::exchange(shown_, status);
    if (status.comPort != before.comPort)
        window_.setComNumberLabel(status.comPort);
    if (status.baud != before.baud && !status.baud.empty())
        window_.setComBaudLabel(status.baud);
    if (status.serialWatched != before.serialWatched)
        window_.setLightsMonitoring(status.serialWatched);
    if (status.searchSettled != before.searchSettled)
        window_.setUsePortEnabled(!status.searchSettled);
    if (status.serialFound != before.serialFound)
        window_.setEthernetMenuEnabled(!status.serialFound);
    if (status.ethernetConnected != before.ethernetConnected) {
        window_.setConfigMenuEnabled(!status.ethernetConnected);
        window_.setConnectEntryEnabled(!status.ethernetConnected);
        window_.setEthernetChecked(status.ethernetConnected);
    }
}

// While an image is uploaded, neither link may be changed from the menus; a plain send
// leaves them.
void MainPresenter::showTransfer(bool running) {
    menusHidden_ = running;
    window_.setConfigMenuVisible(!running);
    window_.setEthernetMenuVisible(!running);
}

void MainPresenter::showPortCheck(const PortCheckEvent& check) {
    if (check.checking)
        portCheck_.showNotice(check.text);
    else
        portCheck_.hideNotice();
}

} // namespace zarvex
