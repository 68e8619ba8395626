#pragma once
// The loader's object graph for tests, declared once. Two type lists pick the parts at the
// edge: a platform (clock, serial port, TCP client) and the views (main view, progress
// display, Ethernet dialog, information window). The logic over them is built in the
// composition root's order but wired only as far as the constructors go: Link takes the
// port's and the socket's handlers, EthernetLink is not wired and PortDiscovery has no
// onClosed until a rig sets them. The presenters show the loader's events on the views.

#include "app/loader/link_presenter.h"
#include "app/loader/script_selection.h"
#include "link/ethernet_link.h"
#include "link/link.h"
#include "link/port_discovery.h"
#include "script/load_commands.h"
#include "script/script_engine.h"
#include "support/fake_links.h"
#include "support/fake_views.h"
#include "ui/main_presenter.h"
#include "upload/progress.h"
#include "upload/uploader.h"

#include <type_traits>
#include <utility>

namespace zarvex::test {

// Recording windows for every view; a rig with a real window derives and renames one type.
struct RecordingViews {
    using MainView = RecordingView;
    using ProgressDisplay = RecordingProgress;
    using EthernetDialogView = RecordingEthernetDialog;
    using PortCheckView = RecordingInfo;
};

// The terminal the loader shows the TCP link on: the recording view is one, a real main
// window has one.
template <class View> Terminal& terminalOf(View& view) {
    if constexpr (std::is_base_of_v<Terminal, View>)
        return view;
    else
        return view.linkTerminal();
}

// A port or socket made on the clock when its constructor takes one.
template <class T, class C> T madeOn(C& clock) {
    if constexpr (std::is_constructible_v<T, C&>)
        return T(clock);
    else
        return T();
}

// What the loader talks to: the views, the clock, both links and the operator. The views
// come first, so that a real window outlives everything that was wired to it.
template <class Platform, class Views> struct RigSeams {
    typename Views::MainView view;
    typename Views::ProgressDisplay progressDisplay;
    typename Views::EthernetDialogView dialog;
    typename Views::PortCheckView info;
    typename Platform::Clock clock;
    typename Platform::SerialPort port = madeOn<typename Platform::SerialPort>(clock);
    typename Platform::ClientSocket socket = madeOn<typename Platform::ClientSocket>(clock);
    ScriptedOperator op;

    // In-process links only: opens serial port n with the given unit behind it.
    void openSerial(int n, Peer peer) { openWithPeer(port, n, std::move(peer)); }
    // In-process links only: connects the socket to a server on `tcpPort` and runs pumps
    // until it is up.
    void connectEthernet(int tcpPort, Peer peer) { connectWithPeer(socket, clock, tcpPort, std::move(peer)); }
};

// The seams with the whole logic of the loader over them, and the presenter that shows its
// events on the views.
template <class Platform, class Views> struct LoaderRig : RigSeams<Platform, Views> {
    LinkState state;
    ScriptState script;
    ImageRecord image;
    UploadSettings uploadSettings;
    StopToken stop;
    Waiter wait{this->clock, stop};
    Progress progress{wait, this->progressDisplay};
    EventBus events;
    MainPresenter presenter{events, this->view, this->info};
    LinkContext ctx{state, wait, this->op, this->port, this->socket, events};
    Link link{ctx};
    Uploader uploader{ctx, link, progress, image, uploadSettings};
    LoadCommands loads{ctx, link, uploader, script, image, uploadSettings};
    ScriptEngine engine{ctx, link, loads, script};
    ScriptSelection selection{ctx, link, engine, uploader, script, image, this->view};
    EthernetLink eth{ctx, link};
    PortDiscovery discovery{ctx, link};
    LinkPresenter linkViews{events, terminalOf(this->view), this->dialog, eth};
};

} // namespace zarvex::test
