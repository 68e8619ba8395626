// The two exchanges with the unit (send and await the prompt; send and collect the
// reply), the command timer that bounds them and the Ethernet keep-alive.

#include "link/link.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace zarvex {

namespace {
constexpr std::chrono::milliseconds kEchoSettleMs{200};
constexpr std::chrono::milliseconds kAfterEthernetPromptMs{100};
} // namespace

Link::Link(LinkContext& ctx)
    : serialRecovery(ctx), ctx_(ctx), commandTimer_(ctx.wait.clock().createTimer(kCommandTimerMs, false)),
      keepAliveTimer_(ctx.wait.clock().createTimer(kKeepAliveMs, true)) {
    commandTimer_->onTimer = [this] { onCommandTimeout(); };
    keepAliveTimer_->onTimer = [this] { onKeepAliveTick(); };
    // A notification larger than the reply buffer leaves bytes behind; offer them again
    // as the next notification while the collection still wants them.
    ctx_.port.onDataAvailable = [this](int count) {
        for (;;) {
            const int before = ctx_.port.inputWaiting();
            onSerialData(count);
            count = ctx_.port.inputWaiting();
            if (count == 0 || count == before || !waitingForReply_)
                return;
        }
    };
    // What arrives and the port's loss are published; a display that shows the bytes too
    // keeps these handlers running (or follows the events).
    ctx_.port.onReceived = [this](std::string_view bytes) { ctx_.publish(RxEvent{std::string(bytes)}); };
    ctx_.port.onLost = [this](const std::string& reason) {
        ctx_.publish(LinkLostEvent{ctx_.port.devicePath(ctx_.port.comNumber()), reason});
    };
    ctx_.socket.onRead = [this] {
        for (int left = ctx_.socket.receiveLength(); left > 0;) {
            onSocketData();
            const int now = ctx_.socket.receiveLength();
            if (now >= left)
                return;
            left = now;
        }
    };
}

void Link::sendCommand(std::string_view text) {
    exchange_ = {std::string(text), false, 0, '\0'};
    if (anyLinkUp())
        sendText(text);
}

void Link::startReply(const Exchange& exchange) {
    exchange_ = exchange;
    replyTimedOut_ = false;
    replyBuffer_.clear();
    replyLength_ = 0;
    minReplyLength_ = exchange.minReplyLength;
    replyPrompt_ = exchange.prompt;
    if (serialOpen())
        ctx_.port.flushInBuffer();
    commandTimer_->setEnabled(true);
    waitingForReply_ = true;
    sendText(exchange.text);
    ctx_.wait.sleep(kEchoSettleMs);
    if (serialOpen())
        ctx_.port.flushInBuffer(); // drops the unit's echo of the command text
    sendText(serialOpen() ? "\r" : "\r\n");
}

void Link::resend(const Exchange& exchange) {
    if (exchange.collectsReply)
        startReply(exchange);
    else
        sendText(exchange.text); // as it was: a command line carries its own line end
}

WaitOutcome Link::serialCameBack() {
    if (!serialRecovery.wanted())
        return WaitOutcome::TimedOut;
    waitingForReply_ = false;
    commandTimer_->setEnabled(false);
    return serialRecovery.recover();
}

Reply Link::query(std::string_view text, int minReplyLength, int passLimit) {
    if (!serialOpen())
        serialCameBack(); // the port went away between exchanges
    const bool ethernetAtStart = ethernetActive();
    if (!serialOpen() && !ethernetAtStart)
        return {{}, true}; // nothing asked, nothing answered
    collect({std::string(text), true, minReplyLength, ctx_.state.prompts.awaited}, passLimit,
            ethernetAtStart);
    return {replyBuffer_.str(), replyTimedOut_};
}

void Link::collect(const Exchange& exchange, int passLimit, bool ethernetAtStart) {
    const bool serialAtStart = serialOpen();
    waitingForReply_ = false;
    startReply(exchange);
    for (int round = 0;; ++round) {
        bool linkLost = false;
        const WaitOutcome outcome = ctx_.wait.forPasses(passLimit, [&] {
            if (!waitingForReply_ || replyTimedOut_)
                return true;
            linkLost = (ethernetAtStart && !ethernetActive() && !reconnecting_) ||
                       (serialAtStart && !serialOpen() && serialRecovery.wanted());
            return linkLost;
        });
        // A query in flight when its serial port went away is sent again once it is back.
        if (linkLost && serialAtStart && round < kMaxRecoveries && serialCameBack() == WaitOutcome::Done) {
            resend(exchange);
            continue;
        }
        if (outcome != WaitOutcome::Done || linkLost) {
            waitingForReply_ = false;
            replyTimedOut_ = true;
        }
        commandTimer_->setEnabled(false);
        return;
    }
}

PromptResult Link::sendAndAwaitPrompt(std::string_view text, char prompt, PromptLimit limit) {
    // The port went away between exchanges: it is waited for first.
    if (!serialOpen() && serialCameBack() == WaitOutcome::Stopped)
        return PromptResult::Stopped;
    if (serialOpen())
        return awaitSerialPrompt(text, prompt, limit.serial);
    if (!ethernetActive() && connectEthernet)
        connectEthernet();
    if (!ethernetActive())
        return PromptResult::Missing;
    return awaitEthernetPrompt(text, prompt, limit.ethernet);
}

PromptResult Link::awaitEitherPrompt(std::string_view text, char first, char second, PromptLimit limit) {
    Prompts& prompts = ctx_.state.prompts;
    prompts.awaited = first;
    const PromptResult result = sendAndAwaitPrompt(text, first, limit);
    if (result != PromptResult::Missing)
        return result;
    prompts.awaited = second;
    return sendAndAwaitPrompt(text, second, limit);
}

ProbeResult Link::probe() {
    // Quiet for the length of the probe, however it ends.
    struct QuietKeepAlive {
        explicit QuietKeepAlive(bool& probing) : probing_(probing) { probing_ = true; }
        ~QuietKeepAlive() { probing_ = false; }
        bool& probing_;
    } quiet(probing_);
    const Prompts& p = ctx_.state.prompts;
    if (awaitEitherPrompt("\r", p.normal, p.loader, kProbeLimit) == PromptResult::Shown)
        return ProbeResult::Answered;
    return anyLinkUp() ? ProbeResult::Silent : ProbeResult::LinkFailed;
}

PromptResult Link::awaitSerialPrompt(std::string_view text, char prompt, SerialTicks ticks) {
    SerialPort& port = ctx_.port;
    Clock& clock = ctx_.wait.clock();
    port.flushInBuffer();
    sendText(text);
    WaitOutcome outcome = WaitOutcome::TimedOut;
    std::chrono::milliseconds waited{0};
    for (int round = 0;; ++round) {
        // After a recovery the wait goes on for what was left of it, and never less than a probe's.
        const SerialTicks left = round == 0 ? ticks : SerialTicks::leftOf(ticks, waited, kProbeLimit.serial);
        const std::int64_t start = clock.nowMs();
        outcome = port.waitForString(std::string_view(&prompt, 1), left, ctx_.wait);
        waited += std::chrono::milliseconds(clock.nowMs() - start);
        if (outcome != WaitOutcome::TimedOut || port.isOpen() || round == kMaxRecoveries)
            break;
        const WaitOutcome back = serialCameBack();
        if (back != WaitOutcome::Done) {
            outcome = back;
            break;
        }
    }
    port.flushInBuffer();
    port.flushOutBuffer();
    return outcome == WaitOutcome::Done      ? PromptResult::Shown
           : outcome == WaitOutcome::Stopped ? PromptResult::Stopped
                                             : PromptResult::Missing;
}

PromptResult Link::awaitEthernetPrompt(std::string_view text, char prompt, EthernetPasses passes) {
    collect({std::string(text), true, 0, prompt}, passes.count, true);
    Waiter& wait = ctx_.wait;
    wait.pump();
    wait.pause(kAfterEthernetPromptMs);
    const bool came = !replyTimedOut_;
    wait.pump();
    if (came)
        return PromptResult::Shown;
    return wait.stopRequested() ? PromptResult::Stopped : PromptResult::Missing;
}

void Link::onCommandTimeout() {
    commandTimer_->setEnabled(false);
    if (ethernetActive() && !ctx_.state.ethernetRetried && retryEthernet) {
        ctx_.state.ethernetRetried = true;
        retryEthernet();
        return;
    }
    ctx_.failRun(
        ErrorCode::CommandTimeout,
        "Timeout error! Connection failure! Please check RS232/Ethernet connection. Exiting script.");
    replyTimedOut_ = true;
    ctx_.wait.pump();
}

void Link::onKeepAliveTick() {
    if (ethernetActive() && !probing_ && ctx_.state.keepAliveAllowed)
        sendText("\r\n");
}

} // namespace zarvex
