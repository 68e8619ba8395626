#pragma once
// The Ethernet link around the TCP client: the Connect operation (the one way the link is
// opened) towards the dialog's boxes or an endpoint given by the command line, the prompt
// check once the connection is up, the close from the menu, the socket error handler with
// its one silent reconnect, and the timer that bounds a connect attempt (a host name's
// lookup included). Everything runs on the UI thread; the socket's events arrive
// inside the pumps of these operations and of the exchanges.

#include "link/ethernet_dialog_view.h"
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

// The unit address the dialog's boxes hold until the configuration replaces it: the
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

    EthernetLink(LinkContext& ctx, Link& link, EthernetDialogView& dialog);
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
    void showConnectDialog();
    void onConnectTimeout();

    // --- the Ethernet dialog ---
    // The Connect operation, towards the given endpoint when there is one, else towards
    // the dialog's boxes as they are now.
    void connectToUnit();
    // Gives the endpoint that this and every later Connect (an exchange that finds no
    // link, the reconnect) goes to instead of the dialog's boxes, and connects.
    void connectTo(const TcpEndpoint& endpoint);
    // Later Connects go to the dialog's boxes again.
    void forgetEndpoint() { givenEndpoint_.reset(); }
    void abortConnect();
    // The check when the focus leaves address box 0 to 3.
    void checkAddressBox(int box);
    // The dialog's show handler: the computer's own address in its status bar.
    void showOwnAddress();
    // The dialog refuses to close while a connect attempt runs.
    bool canCloseDialog() const { return !ctx_.socket.connectPending; }
    bool connectInProgress() const { return connectInProgress_; }

    Timer& connectionTimer() { return *connectionTimer_; }
    // Runs when the operator has closed the link (the progress window goes with it).
    std::function<void()> onClosed;
    // Where showOwnAddress finds the computer's address; tests replace it.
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
    std::optional<TcpEndpoint> endpointToTry();
    bool startAttempt();
    void waitForConnection();
    void dropAttempt();
    void giveUpAttempt();
    void finishAttempt();
    void refuseAttempt(const char* message);
    std::string joinedAddress() const;

    LinkContext& ctx_;
    Link& link_;
    EthernetDialogView& dialog_;
    std::optional<TcpEndpoint> givenEndpoint_; // none: the dialog's boxes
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
