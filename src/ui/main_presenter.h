#pragma once
// Turns the loader's events into the state of its windows: the status line, the script
// buttons, the busy cursor, the link's labels, lights and menus (only what changed), the
// menus hidden during an upload (not a plain send), the port check notice, and the main
// window held during automatic mode and hidden at the end. Subscribes on construction,
// unsubscribes on destruction: the bus must outlive it.

#include "events/events.h"
#include "ui/presented_views.h"

namespace zarvex {

class MainPresenter {
public:
    MainPresenter(EventBus& events, MainWindowView& window, PortCheckView& portCheck);
    ~MainPresenter();
    MainPresenter(const MainPresenter&) = delete;
    MainPresenter& operator=(const MainPresenter&) = delete;

private:
    void present(const Event& event);
    void showLinkStatus(const LinkStatusEvent& status);
    void showTransfer(bool running);
    void showPortCheck(const PortCheckEvent& check);

    EventBus& events_;
    MainWindowView& window_;
    PortCheckView& portCheck_;
    LinkStatusEvent shown_; // as the windows start: no port, nothing connected
    bool menusHidden_ = false;
    EventBus::Token token_;
};

} // namespace zarvex
