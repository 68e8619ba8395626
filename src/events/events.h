#pragma once
// The one stream of what happens in the loader. Link, upload and script publish typed
// events on an EventBus; the transcript, the progress display, the JSON record, the
// --events file, the terminal copy, the window and the station each consume it. Nothing
// here knows about a display: events carry facts, never instructions to a widget.

#include "events/error_code.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zarvex {

enum class MessageLevel { Info, Error };
enum class LoadResult { Ok, Failed, Cancelled, FileError };

// "info" / "error"; "ok", "failed", "cancelled", "file-error".
std::string_view messageLevelId(MessageLevel level);
std::string_view loadResultId(LoadResult result);

// A script command line is about to run.
struct LineEvent {
    std::string file;
    int line = 0;
    std::string text;
};
// A text or command line went out (not image bytes).
struct TxEvent {
    std::string text;
};
// Bytes arrived from the unit. Bytes taken as the reply to an exchange over TCP are kept off
// the terminal; everything else the unit sends, and all it sends on a serial port, may show.
struct RxEvent {
    std::string bytes;
    bool shown = true;    // the terminal may show them
    bool network = false; // they came over the TCP link
};
// A message for the operator. The level is the sender's, never read from the text.
struct MessageEvent {
    MessageLevel level = MessageLevel::Info;
    std::string text;
};
// A question the operator answered ("ok", "cancel", "yes", "no").
struct QuestionEvent {
    std::string text;
    std::string answer;
};
// A query went to the unit (a _QC, or the run's unit-id query) and got this reply, with
// its line ends taken out; empty when none came.
struct QueryEvent {
    std::string query;
    std::string reply;
    // The run's unit-id query: what the reply gives as the unit's id (nullopt when it gives
    // none: an empty reply, or one of prompts only). Unset for a _QC.
    bool unitIdQuery = false;
    std::optional<std::string> unitId;
};
// The short status text of the loader ("Waiting for prompt..").
struct StatusEvent {
    std::string text;
};
// An _LD begins, with the image record's facts at that moment.
struct LoadStartedEvent {
    bool raw = false; // sent as it is, without a load header
    std::string file;
    std::int64_t size = 0;
    std::uint16_t checksum = 0;
    std::string address;
    std::string version;
};
// The load header went out (without its line end).
struct HeaderSentEvent {
    std::string header;
};
// The image transfer has begun: its blocks follow.
struct TransferStartedEvent {
    std::int64_t size = 0;
    int blocks = 0;
    std::string file; // the image file as the script names it
    bool raw = false; // a plain send, without the progress window and the pauses of an upload
};
// One block was handed to the link (or failed to go out).
struct LoadProgressEvent {
    std::int64_t bytesSent = 0; // of this load so far
    std::int64_t size = 0;
    int block = 0; // 1-based
    int blocks = 0;
    int count = 0; // bytes in this block
    bool sent = true;
};
// The transfer's blocks are over (sent, stopped or failed); the prompt wait may follow.
struct TransferEndedEvent {};
struct LoadEndedEvent {
    LoadResult result = LoadResult::Ok;
    std::int64_t bytesSent = 0;
    std::optional<ErrorCode> error;
    std::string message; // the load's failure as shown, empty when ok
};
// The serial port or the TCP link went away.
struct LinkLostEvent {
    std::string device; // a device path, or tcp://HOST:PORT
    std::string reason;
    bool network = false; // the TCP link, not a serial port
};
// The loader waits up to `seconds` for a lost serial port.
struct LinkWaitingEvent {
    int seconds = 0;
};
struct LinkBackEvent {
    std::string device;
    double afterS = 0;
    bool network = false;
};
// A step in setting up a remote serial port (its Telnet negotiation, what the far end
// confirmed), or a note about it; never output of the unit.
struct LinkNoteEvent {
    std::string device; // rfc2217://HOST:PORT
    std::string text;
};
// A command argument that holds the value of a unit-data pool (`{NAME}` after `_UD "NAME"`)
// is about to go to the unit: from here on the value counts as given to this unit, even
// when the send then fails. Published once a pool and run.
struct UnitDataSentEvent {
    std::string pool;
};
// A failure that ends the run, as detected where it happened.
struct FailureEvent {
    Failure failure;
};

// `zarvex run` begins: its id, the script and the --port text as given (empty when the
// COM ports are searched).
struct RunStartedEvent {
    std::string runId;
    std::string script;
    std::string link;
    std::string waits = "fixed"; // how the run waits for the unit: "fixed" or "prompt"
};
// The engine begins to read a script file; or (fileSend) the window's Send File begins to
// send a file as it is, a run of its own without a script.
struct ScriptStartedEvent {
    std::string file;
    bool fileSend = false;
};
// Where in a script a run failed: the file as the run names it, the line (from 1) and the
// command line's text.
struct ErrorPlace {
    std::string file;
    int line = 0;
    std::string command;
};
// A script that the operator picked, or automatic mode's, has ended: how, as the engine's
// outcome says (whether it ran to its end, the first failure and the line it was met at).
// The window's runs publish it; a `zarvex run` ends with run-ended instead.
struct ScriptEndedEvent {
    std::string file;
    bool completed = false;
    std::optional<Failure> failure;
    int line = 0;          // 0: before the first command line
    std::string command;   // the command line the failure was met at
    bool fileSend = false; // the end of a Send File (`file` the file sent)
};
// `zarvex run` ends, with the verdict of its record.
struct RunEndedEvent {
    std::string result; // "ok", "failed", "no-unit", "link-lost", "interrupted", "usage"
    int exitCode = 0;
    std::optional<ErrorCode> error;
    std::string reason;                // the summary line's reason, empty when ok
    std::optional<ErrorPlace> errorAt; // none when ok or when the failure has no place in the script
};

// What the loader shows of its links, published whole whenever a part of it changes.
struct LinkStatusEvent {
    std::string comPort = "None"; // the serial port's number, or "None"
    std::string baud;             // the serial rate; empty until the settings or a port set it
    bool serialWatched = false;   // the serial line's lights follow the port
    bool serialFound = false;     // a unit answered on a serial port: Ethernet is not offered
    bool searchSettled = false;   // a port search found the unit: the hidden Use COM box is fixed
    bool ethernetConnected = false;
};
// A step in opening or closing a link, as a display of the links follows it.
enum class LinkStep {
    SerialChosen,     // a serial port is being opened from the menu
    SerialAnswered,   // the unit answered on it
    ConnectRefused,   // the address or port typed for a connect is not one
    ConnectWaiting,   // a connect attempt waits for its connection
    ConnectAbandoned, // an attempt was given up, or the TCP link was closed
    Connected,        // the TCP connection is up (again, after an error: `reconnect`)
    ConnectEnded,     // a connect attempt is over, `connected` or not
    ConnectOffered,   // the operator is offered a connect over Ethernet
};
struct LinkStepEvent {
    LinkStep step = LinkStep::ConnectOffered;
    bool connected = false; // ConnectEnded: the link is up
    bool reconnect = false; // Connected: the silent reconnect after an error
};
// Typing into the terminal is held back while an image goes out (the settings ask for it),
// or allowed again.
struct TypingHeldEvent {
    bool held = false;
};
// The loader waits for the operator: start-up is over without automatic mode, or a script
// the operator picked has ended. The terminal takes the keyboard, if it can.
struct OperatorTurnEvent {};
// The settings give the unit's Ethernet address (four numbers), its port, or both.
struct EthernetDefaultsEvent {
    std::optional<std::array<std::string, 4>> address;
    std::optional<std::string> port;
};
// A long operation (a port search, a connect attempt, a script chosen by the operator)
// has begun or ended.
struct BusyEvent {
    bool busy = false;
};
// Whether the operator may start a script or an upload: not while a script is read, nor
// while no link is there.
struct ScriptReadyEvent {
    bool ready = false;
};
// A serial port is being checked for the unit (`text` says which), or the check is over.
struct PortCheckEvent {
    bool checking = false;
    std::string text;
};
// The script of automatic mode runs, or has ended.
struct AutomaticRunEvent {
    bool running = false;
};
// The loader is about to end the process; a display closes now, since the end may not return.
struct EndingEvent {};

using Event =
    std::variant<LineEvent, TxEvent, RxEvent, MessageEvent, QuestionEvent, QueryEvent, StatusEvent,
                 LoadStartedEvent, HeaderSentEvent, TransferStartedEvent, LoadProgressEvent,
                 TransferEndedEvent, LoadEndedEvent, LinkLostEvent, LinkWaitingEvent, LinkBackEvent,
                 LinkNoteEvent, FailureEvent, RunStartedEvent, ScriptStartedEvent, RunEndedEvent,
                 LinkStatusEvent, BusyEvent, ScriptReadyEvent, PortCheckEvent, AutomaticRunEvent, EndingEvent,
                 ScriptEndedEvent, UnitDataSentEvent, LinkStepEvent, EthernetDefaultsEvent, TypingHeldEvent, OperatorTurnEvent>;

// The event's word, defined once for the transcript and the --events stream: "line",
// "tx", "rx", "message", "question", "query", "status", "load-started", "header-sent",
// "transfer-started", "load-progress", "transfer-ended", "load-ended", "link-lost",
// "link-waiting", "link-back", "link-note", "failure", "run-started", "script-started", "run-ended",
// "link-status", "busy", "script-ready", "port-check", "automatic-run", "ending",
// "script-ended", "unit-data-sent", "link-step", "ethernet-defaults", "typing-held", "operator-turn".
std::string_view eventName(const Event& event);

// True for the state that only a display follows (the link's status, busy, script ready,
// the port check, automatic mode, the end, the steps of opening a link, the Ethernet
// defaults, the terminal held, the operator's turn): the --events stream and the
// transcript leave it out.
bool isDisplayState(const Event& event);

// Delivers each published event to every subscriber, in the order they subscribed, on
// the caller's thread. A subscriber may subscribe or unsubscribe others while handling.
class EventBus {
public:
    using Handler = std::function<void(const Event&)>;
    using Token = int;

    Token subscribe(Handler handler);
    void unsubscribe(Token token);
    void publish(const Event& event) const;

private:
    std::vector<std::pair<Token, Handler>> handlers_;
    Token next_ = 1;
};

// A subscription for as long as this object lives: what a run or a load collects while it
// is under way.
class ScopedSubscription {
public:
    ScopedSubscription(EventBus& bus, EventBus::Handler handler)
        : bus_(bus), token_(bus.subscribe(std::move(handler))) {}
    ~ScopedSubscription() { bus_.unsubscribe(token_); }
    ScopedSubscription(const ScopedSubscription&) = delete;
    ScopedSubscription& operator=(const ScopedSubscription&) = delete;

private:
    EventBus& bus_;
    EventBus::Token token_;
};

// The first failure published while this object lives: what a load or a run met first.
class FirstFailure {
public:
    explicit FirstFailure(EventBus& bus)
        : subscription_(bus, [this](const Event& event) {
              if (const auto* failed = std::get_if<FailureEvent>(&event); failed && !failure_)
                  failure_ = failed->failure;
          }) {}
    const std::optional<Failure>& failure() const { return failure_; }

private:
    std::optional<Failure> failure_;
    ScopedSubscription subscription_;
};

} // namespace zarvex
