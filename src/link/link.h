#pragma once
// The exchange with the unit over whichever link is up: the send path, the collection of
// a reply up to the prompt, the two exchanges (send and await the prompt; send and
// collect the reply), the command timer that bounds an exchange and the Ethernet
// keep-alive. Each exchange takes its text and limits and returns its outcome. What crosses
// the link is published: every text sent (TxEvent), every byte received (RxEvent, marked
// whether the terminal may show it), and the serial port's loss (LinkLostEvent).

#include "link/link_context.h"
#include "link/prompt_limits.h"
#include "link/serial_recovery.h"
#include "platform/fixed_text.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zarvex {

enum class PromptResult { Shown, Missing, Stopped };
// How a probe for the unit ended: a prompt came, none came, or the link itself failed under
// the probe (the port went away, the connection dropped), which the search reports.
enum class ProbeResult { Answered, Silent, LinkFailed };

// An exchange as a reconnect repeats it: its text, and for a reply, how it is collected.
struct Exchange {
    std::string text;
    bool collectsReply = false;
    int minReplyLength = 0;
    char prompt = '\0'; // the prompt that ends an Ethernet reply
};

struct Reply {
    std::string text; // up to the prompt; cut at its end when the wait ran out
    bool timedOut = false;
};

class Link {
public:
    static constexpr std::chrono::milliseconds kCommandTimerMs{15000};
    static constexpr std::chrono::milliseconds kKeepAliveMs{6010};
    static constexpr int kDrainPassLimit = 15000;
    static constexpr int kCtsPassLimit = 5000;
    static constexpr int kDisplayBufferSize = 1024;
    static constexpr int kReplyCapacity = 1001;
    // A reply that would reach this index restarts at the start of the buffer.
    static constexpr int kReplyRestartIndex = 1000;
    // A unit that keeps going away is waited for this often within one exchange.
    static constexpr int kMaxRecoveries = 5;

    explicit Link(LinkContext& ctx);

    // --- send path ---
    // A text goes out at once; on the serial port only when it fits the output buffer.
    void sendText(std::string_view text);
    // A command line: sent like a text and kept as the command a reconnect repeats.
    void sendCommand(std::string_view text);
    // An image block, paced by the line; false (with the message, and the run stopped)
    // when it could not go out.
    bool sendBlock(int count, const char* data);
    // Bytes handed to the link that have not yet left the machine (Ethernet: the socket's
    // queues; a serial block has left when sendBlock returns).
    int unsentBytes();
    // Waits until everything handed to the link has left the machine; false (with the
    // message, and the run stopped) when it does not, or on a stop.
    bool awaitSent();

    // --- exchanges ---
    // Sends `text` and collects the reply up to a prompt, not before `minReplyLength`
    // characters; a wait of `passLimit` passes (0: until the command timer ends it).
    Reply query(std::string_view text, int minReplyLength, int passLimit);
    // Sends `text` and waits for `prompt`.
    PromptResult sendAndAwaitPrompt(std::string_view text, char prompt, PromptLimit limit);
    // Awaits `first`, and when it does not come, `second`; the one that came (or else
    // `second`) becomes the awaited prompt.
    PromptResult awaitEitherPrompt(std::string_view text, char first, char second, PromptLimit limit);
    // The probe of a unit: a CR, then the normal prompt or else the loader prompt, within
    // kProbeLimit, the keep-alive quiet meanwhile.
    ProbeResult probe();

    // An exchange is collecting a reply, or the command timer bounds one.
    bool exchangeInProgress() const { return waitingForReply_ || commandTimer_->enabled(); }
    // A reply is being collected.
    bool replyPending() const { return waitingForReply_; }
    // Ends the reply collection at once, as failed.
    void failPendingReply() { replyTimedOut_ = true; }
    // Drops the reply collection: what arrives from now on is only shown.
    void abandonReply() { waitingForReply_ = false; }
    // The exchange under way (or the last one): what a reconnect must send again.
    const Exchange& currentExchange() const { return exchange_; }
    // Sends an interrupted exchange again on a new link; a reply it was collecting is
    // collected anew, so its caller gets the answer to its own text.
    void resend(const Exchange& exchange);

    // While a lost Ethernet link is being re-established, an exchange waits for the
    // outcome instead of failing at once.
    void setReconnecting(bool on) { reconnecting_ = on; }

    // While probing, the Ethernet keep-alive stays quiet.
    void setProbing(bool on) { probing_ = on; }

    // --- events ---
    void onSerialData(int count);
    void onSocketData();
    void onCommandTimeout();
    void onKeepAliveTick();

    bool serialOpen() const { return ctx_.port.isOpen(); }
    bool ethernetActive() const { return ctx_.socket.active(); }
    bool anyLinkUp() const { return serialOpen() || ethernetActive(); }

    Timer& commandTimer() { return *commandTimer_; }
    Timer& keepAliveTimer() { return *keepAliveTimer_; }

    // Seams to the Ethernet link, wired when it exists: the dialog's Connect operation
    // (used when an exchange finds no link) and the reconnect-and-resend after a command
    // timeout. Until wired, an exchange without a link simply fails.
    std::function<void()> connectEthernet;
    std::function<int()> retryEthernet;
    // Waits for a serial port whose device went away; off until its time is set.
    SerialRecovery serialRecovery;

private:
    // Starts collecting a reply, sends the text, and waits for the reply's end.
    void collect(const Exchange& exchange, int passLimit, bool ethernetAtStart);
    // Arms the reply collection and sends the exchange's text and line end.
    void startReply(const Exchange& exchange);
    // Stores a received block at replyLength_, scans it for a prompt and ends the reply.
    void collectReply(const char* bytes, int count, bool anyPrompt);
    bool isReplyPrompt(char c, bool anyPrompt) const;
    void passOnShown(int waiting);
    // Waits until the block of `count` bytes has (nearly) left the port and CTS is set.
    bool drainSerialBlock(int count);
    bool sendOverEthernet(const char* data, int count);
    PromptResult awaitSerialPrompt(std::string_view text, char prompt, SerialTicks ticks);
    PromptResult awaitEthernetPrompt(std::string_view text, char prompt, EthernetPasses passes);
    // Waits for a serial port that went away: Done when it is open again and the exchange
    // in progress may go on; TimedOut when it is not (or nothing is to be waited for).
    WaitOutcome serialCameBack();

    LinkContext& ctx_;
    std::unique_ptr<Timer> commandTimer_;
    std::unique_ptr<Timer> keepAliveTimer_;

    // The exchange in progress.
    Exchange exchange_;
    FixedText<kReplyCapacity> replyBuffer_;
    int replyLength_ = 0;
    int minReplyLength_ = 0;
    char replyPrompt_ = '\0'; // the prompt that ends an Ethernet reply
    bool waitingForReply_ = false;
    bool replyTimedOut_ = false;
    bool probing_ = false;
    bool reconnecting_ = false;
};

} // namespace zarvex
