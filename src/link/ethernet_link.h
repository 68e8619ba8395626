#pragma once
// The Ethernet link around the TCP client: the Connect operation (the one way the link is
// opened) towards the endpoint it is given or asks for at each attempt, the prompt check
// once the connection is up, the close from the menu, the socket error handler with its
// one silent reconnect, and the timer that bounds a connect attempt (a host name's lookup
// included). Everything runs on the UI thread; the socket's events arrive inside the pumps
// of these operations and of the exchanges. The steps of an attempt are published
// (LinkStepEvent) for whatever shows them.

#include "link/link.h"
#include "link/link_context.h"
#include "link/tcp_endpoint.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zarvex {

inline constexpr const char* kInvalidAddressOrPort = "Error! Invalid IP Address / Port #";
inline constexpr const char* kPortTooHigh = "Error! Port # must be less than 65535";

// What a connect attempt goes to, as the one asked answers at that moment: an endpoint, or
// the refusal the operator is shown.
struct EndpointAnswer {
    std::optional<TcpEndpoint> endpoint;
    std::string refusal; // when there is no endpoint
    bool typed = false;  // typed by the operator: only four numbers make an address
};

// The unit address the operator's boxes hold until the configuration replaces it: the
// workstation itself, where the virtual unit listens, so that an unconfigured loader never
// reaches out to some other device on the network.
inline constexpr std::array<const char*, 4> kDefaultUnitAddress = {"127", "0", "0", "1"};
inline constexpr const char* kDefaultUnitPort = "3000";

class EthernetLink {
public:
    static constexpr std::chrono::milliseconds kConnectionTimerMs{5000};
    static constexpr int kConnectPassLimit = 5000;
    static constexpr std::chrono::milliseconds kReconnectPauseMs{200};
    static constexpr std::chrono::milliseconds kResendPauseMs{900};
    static constexpr int kHighestPort = 65535;

    EthernetLink(LinkContext& ctx, Link& link);
    EthernetLink(const EthernetLink&) = delete;
    EthernetLink& operator=(const EthernetLink&) = delete;

    // Makes this the link's way to connect and to retry, and the socket's connect and
    // error handler.
    void wire();

    // --- the link (main window side) ---
    void onConnected();
    // Closes, reconnects through the Connect operation and resends the interrupted exchange; 1 when the
    // link is up again. A non-zero clearFlag clears ethernetRetried after a reconnect.
    int reconnectAndResend(std::int32_t clearFlag);
    void handleSocketError(int& errorCode);
    void disconnect();
    // The Ethernet menu's Connect: the operator is offered a connect (LinkStep::ConnectOffered),
    // and a link the operator closed before may reconnect after an error again.
    void offerConnect();
    void onConnectTimeout();

    // --- the Connect operation ---
    // Connects towards the given endpoint when there is one, else towards the one askEndpoint
    // answers now.
    void connectToUnit();
    // Gives the endpoint that this and every later Connect (an exchange that finds no
    // link, the reconnect) goes to instead of asking, and connects.
    void connectTo(const TcpEndpoint& endpoint);
    // Later Connects ask for their endpoint again.
    void forgetEndpoint() { givenEndpoint_.reset(); }
    void abortConnect();
    // A connect attempt waits for its connection (the dialog may not close meanwhile).
    bool connectPending() const { return ctx_.socket.connectPending; }
    bool connectInProgress() const { return connectInProgress_; }

    // --- what the operator types ---
    // True for one part of a dotted address (a number from 0 to 255); otherwise false,
    // after the message that says why.
    bool acceptAddressPart(const std::string& text);
    // The computer's own address; nullopt, after the message, when it has none.
    std::optional<std::string> ownAddress();

    Timer& connectionTimer() { return *connectionTimer_; }
    // Runs when the operator has closed the link (the progress window goes with it).
    std::function<void()> onClosed;
    // Asked at every attempt without a given endpoint, so that a retry goes to whatever the
    // operator's boxes hold at that moment. Unset, such an attempt is refused.
    std::function<EndpointAnswer()> askEndpoint;
    // Where ownAddress finds the computer's address; tests replace it.
    std::function<std::optional<std::string>()> localAddress;

private:
    // Qt-style sockets report a connection that drops while up as an error and tear the
    // socket down after the report returns; the handler then runs at the next pump.
    void onSocketError(int& errorCode);
    void runDeferredError();

    void firstError(int& errorCode, bool linkLost);
    // The link that was up went away, and (after the silent reconnect) came back.
    void publishLost();
    void publishBack();
    std::string deviceText() const;
    void closeAfterError(int& errorCode, bool linkLost, const char* failedMessage, bool stopRun);
    void checkPrompt();

    // Steps of the Connect operation.
    EndpointAnswer endpointToTry() const;
    bool startAttempt();
    void waitForConnection();
    void dropAttempt();
    void giveUpAttempt();
    void finishAttempt();
    void refuseAttempt(const std::string& message);
    void publishStep(LinkStep step) { ctx_.publish(LinkStepEvent{step}); }

    LinkContext& ctx_;
    Link& link_;
    std::optional<TcpEndpoint> givenEndpoint_; // none: ask for one
    std::unique_ptr<Timer> connectionTimer_;
    std::unique_ptr<Timer> deferredErrorTimer_;
    bool connectInProgress_ = false;
    bool connectTimedOut_ = false; // the connection timer has run out for this attempt
    bool lostLinkPending_ = false;
    std::chrono::milliseconds lostAt_{0}; // when the link that was up went away
    int pendingErrorCode_ = 0;
    // Counts the closes of disconnect, so that a Disconnect made while an
    // attempt waits ends that wait.
    int disconnects_ = 0;
};

// The computer's own address: the first IPv4 address of an interface that is up and not
// the loopback; the loopback address on a computer without another; nullopt without any.
std::optional<std::string> firstLocalIPv4();

// A box's text as a whole decimal number with an optional sign; nullopt for anything else
// (empty, letters, a number beyond the 32-bit range).
std::optional<long> readBoxNumber(const std::string& text);

} // namespace zarvex
