/*
 * Turns bus events into changes to the terminal and the Ethernet dialog. It subscribes in its
 * constructor and unsubscribes in its destructor. It also gives the Ethernet link an askEndpoint
 * that reads the dialog's boxes. The free functions check and read those boxes for the link.
 */
#include "app/loader/link_presenter.h"

namespace zarvex {

namespace {

// Lets std::visit take one lambda per event type. The generic lambda last in present ignores every
// other event.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
// clang 14 (the fuzz build) deduces an aggregate's arguments only with a guide.
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

} // namespace

LinkPresenter::LinkPresenter(EventBus& events, Terminal& terminal, EthernetDialogView& dialog,
                             EthernetLink& ethernet)
    : events_(events), terminal_(terminal), dialog_(dialog),
      token_(events.subscribe([this](const Event& event) { present(event); })) {
    // The dialog is captured by reference, so it must outlive any later call of askEndpoint.
    ethernet.askEndpoint = [&dialog] { return endpointFromBoxes(dialog); };
}

LinkPresenter::~LinkPresenter() {
    events_.unsubscribe(token_);
}

void LinkPresenter::present(const Event& event) {
    std::visit(Overloaded{
                   [this](const RxEvent& e) { showReceived(e); },
                   [this](const LinkStepEvent& e) { followStep(e); },
                   [this](const EthernetDefaultsEvent& e) { takeDefaults(e); },
                   [this](const TypingHeldEvent& e) { terminal_.setEnabled(!e.held); },
                   // A disabled or hidden terminal simply does not take the keyboard.
                   [this](const OperatorTurnEvent&) { terminal_.focus(); },
                   [](const auto&) {},
               },
               event);
}

// The terminal shows a TCP block up to its first NUL; the unit's echoed backspace erases
// the character on the screen.
void LinkPresenter::showReceived(const RxEvent& received) {
    // Only network blocks marked as shown reach the terminal.
    if (!received.shown || !received.network)
        return;
    const std::string_view block(received.bytes);
    terminal_.write(block.substr(0, block.find('\0')));
    // Every backspace in the block echoes " \b", even one after the NUL. Example: "ab\0c\b" shows
    // "ab" followed by one " \b".
    for (char c : block)
        if (c == '\b')
            terminal_.write(" \b");
}

void LinkPresenter::followStep(const LinkStepEvent& step) {
    switch (step.step) {
    case LinkStep::SerialChosen:
        if (dialog_.isDialogVisible())
            dialog_.hideDialog();
        break;
    case LinkStep::SerialAnswered:
        terminal_.clear();
        break;
    case LinkStep::ConnectRefused:
        dialog_.focusPortBox();
        break;
    case LinkStep::ConnectWaiting:
        dialog_.setControlsEnabled(false);
        break;
    case LinkStep::ConnectAbandoned:
        dialog_.setControlsEnabled(true);
        break;
    case LinkStep::Connected:
        // The silent reconnect after an error keeps what the terminal shows.
        if (!step.reconnect)
            terminal_.clear();
        terminal_.setEnabled(true);
        terminal_.focus();
        break;
    // The terminal is cleared whether or not the connection was made; the dialog is hidden only
    // when it was.
    case LinkStep::ConnectEnded:
        if (step.connected && dialog_.isDialogVisible())
            dialog_.hideDialog();
        terminal_.clear();
        break;
    case LinkStep::ConnectOffered:
        dialog_.showDialog();
        break;
    }
}

void LinkPresenter::takeDefaults(const EthernetDefaultsEvent& defaults) {
    // A part the event leaves out keeps what the box holds.
    if (defaults.address)
        for (int i = 0; i < 4; ++i)
            dialog_.setAddressBox(i, (*defaults.address)[std::size_t(i)]);
    if (defaults.port)
        dialog_.setPortBox(*defaults.port);
}

EndpointAnswer endpointFromBoxes(const EthernetDialogView& dialog) {
    const std::optional<long> port = readBoxNumber(dialog.portBox());
    if (!port || *port < 0)
        return {std::nullopt, kInvalidAddressOrPort, true};
    if (*port > EthernetLink::kHighestPort)
        return {std::nullopt, kPortTooHigh, true};
    std::string address;
    for (int box = 0; box < 4; ++box) {
        if (box > 0)
            address += '.';
        address += dialog.addressBox(box);
    }
    return {TcpEndpoint{address, int(*port)}, {}, true};
}

void checkAddressBox(EthernetLink& ethernet, EthernetDialogView& dialog, int box) {
    // An index outside 0 to 3 is ignored. A part the link rejects moves the focus back to its box.
    if (box < 0 || box > 3)
        return;
    if (!ethernet.acceptAddressPart(dialog.addressBox(box)))
        dialog.focusAddressBox(box);
}

void showOwnAddress(EthernetLink& ethernet, EthernetDialogView& dialog) {
    if (const std::optional<std::string> own = ethernet.ownAddress())
        dialog.setDialogStatus("Note: Computer's IP Addr = " + *own);
    else
        dialog.focusPortBox();
    dialog.focusAddressBox(0);
}

} // namespace zarvex
