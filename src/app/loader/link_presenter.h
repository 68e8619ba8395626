#pragma once
// Shows the links on the terminal and the Ethernet dialog, from the loader's events: what
// the unit sends over TCP as far as the terminal may show it, the steps of opening a link,
// the Ethernet defaults of the settings, and typing held while an image goes out. It
// answers the Ethernet link's question for an endpoint from the dialog's boxes as they are
// at that moment. A serial port's bytes reach the terminal bound to that port, which also
// sends the keys typed into it. Subscribes on construction, unsubscribes on destruction:
// the bus must outlive it.

#include "app/loader/link_views.h"
#include "events/events.h"
#include "link/ethernet_link.h"

namespace zarvex {

class LinkPresenter {
public:
    LinkPresenter(EventBus& events, Terminal& terminal, EthernetDialogView& dialog, EthernetLink& ethernet);
    ~LinkPresenter();
    LinkPresenter(const LinkPresenter&) = delete;
    LinkPresenter& operator=(const LinkPresenter&) = delete;

private:
    void present(const Event& event);
    void showReceived(const RxEvent& received);
    void followStep(const LinkStepEvent& step);
    void takeDefaults(const EthernetDefaultsEvent& defaults);

    EventBus& events_;
    Terminal& terminal_;
    EthernetDialogView& dialog_;
    EventBus::Token token_;
};

// The dialog's boxes as an endpoint: the four address boxes joined with dots, the port box a
// whole number from 0 to 65535; a refusal with the dialog's message otherwise.
EndpointAnswer endpointFromBoxes(const EthernetDialogView& dialog);
// The check when the focus leaves address box 0 to 3: a refused part keeps the focus.
void checkAddressBox(EthernetLink& ethernet, EthernetDialogView& dialog, int box);
// The dialog's show handler: the computer's own address in its status bar, the focus in the
// first address box.
void showOwnAddress(EthernetLink& ethernet, EthernetDialogView& dialog);

} // namespace zarvex
