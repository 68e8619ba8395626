// What the main window does around the TCP connection: the prompt check once it is up,
// the close from the menu, the socket errors with their one silent reconnect.

#include "link/ethernet_link.h"

#include <chrono>
#include <utility>

namespace zarvex {

using namespace std::chrono_literals;

namespace {

constexpr const char* kConnectionLost = "Error! Connection to server lost";
constexpr const char* kCannotConnectVerify =
    "Error! Cannot connect to server/lost connection. Verify IP Address and Port #";
constexpr const char* kCannotConnect = "Error! Cannot connect to server/lost connection.";

} // namespace

EthernetLink::EthernetLink(LinkContext& ctx, Link& link)
    : localAddress(firstLocalIPv4), ctx_(ctx), link_(link),
      connectionTimer_(ctx.wait.clock().createTimer(kConnectionTimerMs, false)),
      deferredErrorTimer_(ctx.wait.clock().createTimer(1ms, false)) {
    connectionTimer_->onTimer = [this] { onConnectTimeout(); };
    deferredErrorTimer_->onTimer = [this] { runDeferredError(); };
}

void EthernetLink::wire() {
    link_.connectEthernet = [this] { connectToUnit(); };
    link_.retryEthernet = [this] { return reconnectAndResend(0); };
    ctx_.socket.onConnect = [this] { onConnected(); };
    ctx_.socket.onError = [this](int& errorCode) { onSocketError(errorCode); };
}

void EthernetLink::onSocketError(int& errorCode) {
    if (!ctx_.socket.active()) {
        handleSocketError(errorCode); // a connect attempt failed
        return;
    }
    // The connection was up. The socket is torn down after this report returns, and a
    // reconnect made from inside it would go down with it.
    pendingErrorCode_ = errorCode;
    errorCode = 0;
    lostLinkPending_ = true;
    link_.setReconnecting(true);
    deferredErrorTimer_->setEnabled(true);
}

void EthernetLink::runDeferredError() {
    deferredErrorTimer_->setEnabled(false);
    if (lostLinkPending_)
        handleSocketError(pendingErrorCode_);
    link_.setReconnecting(false);
}

void EthernetLink::onConnected() {
    LinkState& s = ctx_.state;
    ctx_.publish(LinkStepEvent{LinkStep::Connected, true, s.ethernetRetried});
    ctx_.socket.connectPending = false; // ends the Connect operation's wait
    ctx_.showStatus("Connection established. Verifying prompt....");
    link_.setProbing(true);
    checkPrompt();
    link_.setProbing(false);
    // The check only settles which prompt the unit shows; the link is up either way.
    ctx_.showStatus("Connect via Ethernet successful");
    if (!s.ethernetRetried)
        ctx_.setScriptReady(true);
    ctx_.changeLinkStatus([](LinkStatusEvent& shown) { shown.ethernetConnected = true; });
}

void EthernetLink::checkPrompt() {
    const Prompts& p = ctx_.state.prompts;
    link_.awaitEitherPrompt("\r", p.awaited, p.otherThan(p.awaited), kProbeLimit);
    // The connection failed under the check; it is not closed here, the socket's own error says why.
    if (!ctx_.socket.active())
        ctx_.showInfo("Note: Ethernet connection not responding.");
}

int EthernetLink::reconnectAndResend(std::int32_t clearFlag) {
    // Taken before the new link's own prompt check starts an exchange of its own. An
    // exchange whose reply has come is over: nothing of it is sent again.
    const Exchange interrupted = link_.currentExchange();
    const bool resend = !interrupted.collectsReply || link_.replyPending();
    disconnect();
    ctx_.wait.sleep(kReconnectPauseMs);
    connectToUnit();
    ctx_.wait.pump();
    if (!ctx_.socket.active())
        return 0;
    ctx_.setScriptReady(true);
    ctx_.wait.sleep(kResendPauseMs);
    if (resend)
        link_.resend(interrupted);
    if (clearFlag != 0)
        ctx_.state.ethernetRetried = false;
    return 1;
}

void EthernetLink::handleSocketError(int& errorCode) {
    LinkState& s = ctx_.state;
    // Looked at before anything is closed: a link that was up has been lost, otherwise
    // a connect attempt has failed.
    const bool linkLost = std::exchange(lostLinkPending_, false) || ctx_.socket.active();
    if (s.handlingSocketError) {
        // An error from inside this handler's own reconnect: that attempt is over.
        errorCode = 0;
        ctx_.socket.connectPending = false;
        reconnectAndResend(0);
    } else {
        s.handlingSocketError = true;
        if (linkLost)
            publishLost();
        if (!s.ethernetRetried && !s.userDisconnected) {
            firstError(errorCode, linkLost);
        } else {
            // Already retried once, or the operator closed the link: the run stops.
            closeAfterError(errorCode, linkLost, kCannotConnect, true);
        }
        s.handlingSocketError = false;
    }
    // An exchange fails with the link, unless the reconnect has sent it again.
    if (!ctx_.socket.active() && link_.exchangeInProgress())
        link_.failPendingReply();
}

// The first error on a link the operator did not close costs one reconnect and no message.
void EthernetLink::firstError(int& errorCode, bool linkLost) {
    if (link_.commandTimer().enabled())
        link_.commandTimer().setEnabled(false);
    ctx_.state.ethernetRetried = true;
    if (reconnectAndResend(1) == 1) {
        errorCode = 0;
        if (linkLost)
            publishBack();
        return;
    }
    closeAfterError(errorCode, linkLost, kCannotConnectVerify, false);
}

std::string EthernetLink::deviceText() const {
    return "tcp://" + TcpEndpoint{ctx_.socket.address(), ctx_.socket.port()}.text();
}

void EthernetLink::publishLost() {
    lostAt_ = std::chrono::milliseconds(ctx_.wait.clock().nowMs());
    ctx_.publish(LinkLostEvent{deviceText(), "the connection was closed or broke", true});
}

void EthernetLink::publishBack() {
    const auto after = std::chrono::milliseconds(ctx_.wait.clock().nowMs()) - lostAt_;
    ctx_.publish(LinkBackEvent{deviceText(), std::chrono::duration<double>(after).count(), true});
}

// A link that was up has been lost; otherwise no connection to a unit was made, and
// `failedMessage` says so.
void EthernetLink::closeAfterError(int& errorCode, bool linkLost, const char* failedMessage, bool stopRun) {
    LinkState& s = ctx_.state;
    ctx_.socket.connectPending = false;
    errorCode = 0;
    disconnect();
    if (stopRun)
        ctx_.wait.stopToken().request();
    if (linkLost)
        ctx_.reportFailure(ErrorCode::LinkLost, kConnectionLost);
    else
        ctx_.reportFailure(ErrorCode::NoUnit, failedMessage);
    publishStep(LinkStep::ConnectAbandoned);
    ctx_.changeLinkStatus([](LinkStatusEvent& shown) { shown.ethernetConnected = false; });
    link_.failPendingReply();
    s.ethernetRetried = false;
}

void EthernetLink::disconnect() {
    LinkState& s = ctx_.state;
    if (!ctx_.socket.active() && !s.shown.ethernetConnected)
        return; // nothing to close
    ++disconnects_;
    s.userDisconnected = true;
    link_.abandonReply();
    link_.commandTimer().setEnabled(false);
    ctx_.socket.close();
    ctx_.showStatus("Ethernet connection closed");
    ctx_.setScriptReady(false);
    publishStep(LinkStep::ConnectAbandoned);
    ctx_.changeLinkStatus([](LinkStatusEvent& shown) { shown.ethernetConnected = false; });
    if (onClosed)
        onClosed();
    ctx_.setBusy(false);
}

void EthernetLink::offerConnect() {
    ctx_.state.userDisconnected = false;
    publishStep(LinkStep::ConnectOffered);
}

void EthernetLink::onConnectTimeout() {
    connectionTimer_->setEnabled(false);
    connectTimedOut_ = true;
}

} // namespace zarvex
