#pragma once
// Runs a script while it is read: the reader assembles each command line in the script
// line table and hands it to the dispatcher as soon as its line end is read; the
// dispatcher looks the three-letter command word up in its table and runs the command.
// Each line is published before it runs (LineEvent); the run returns its outcome.

#include "link/link.h"
#include "script/arguments.h"
#include "script/load_commands.h"
#include "script/script_lines.h"
#include "script/script_state.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarvex {

// Steps of the reconnect that `_ST` takes after sending its text; wired by start-up to
// the serial selection and the Ethernet link. Over Ethernet the operator is offered the
// connect again (LinkStep::ConnectOffered).
struct ReconnectSteps {
    std::function<void()> closeSerial;        // as the "None" port choice
    std::function<void(int port)> openSerial; // as choosing the COM menu entry
    std::function<void()> closeEthernet;      // as the "Disconnect" menu command
};

// What `zarvex check` checks of a command beyond its argument form. Every row of the
// command table names one, so that no command escapes the check.
enum class CommandCheck {
    FormOnly,     // _SC _SR _TC _DM _WP _LT: the argument form and nothing more
    Reconnects,   // _ST: a warning that the link is closed and opened again
    Query,        // _QC: its reply is what the compares test
    CompareReply, // _AG _AL _IG _IL _CE _CS _CN: a _QC before it
    Question,     // _DQ: a later _DO or _DC uses its answer
    OnAnswer,     // _DO _DC: a _DQ before it, or the command does nothing
    OneCharacter, // _PC: one character in the quotes
    LoadWord,     // _LC: the load header's first word, which counts in the header's length
    PauseSeconds, // _LP: a number of seconds in range
    DelayCount,   // _DY: a number, in the range a delay keeps
    ImageFile,    // _LF: an image file that exists, opens and is not too large; a name that fits
    LoadAddress,  // _LA: after _LF; an address that fits its field
    LoadVersion,  // _LV: after _LA; a version that fits its field
    LoadImage,    // _LD: after a whole chain, or a raw send; a header that fits
    Finish,       // _FI: the lines after it never run
    UnitData,     // _UD: a pool name; `{NAME}` before it is sent as it stands
};

// A command's row as the checker reads it. A nested form says where the nested command
// stands; the checker checks it as a command of its own.
struct CommandRules {
    ArgumentForm form;
    CommandCheck check;
};

// How a script run ended: whether it ran to its end (or to _FI, or to a stop), and the
// first failure it met, wherever it was detected, with the script line it was met at.
struct RunOutcome {
    bool completed = false;
    std::optional<Failure> failure;
    int line = 0;        // 0: before the first command line
    std::string command; // the command line the failure was met at; empty before the first
};

class ScriptEngine {
public:
    // Working line of the dispatcher: 199 characters and the terminator.
    static constexpr int kWorkingLine = kMaxCommandLineLength + 1;
    // _DY n waits n × 4.4 ms, at most an hour whatever n is: n up to this keeps its length.
    static constexpr long kMaxDelayCount = 818181;

    ScriptEngine(LinkContext& ctx, Link& link, LoadCommands& loads, ScriptState& script);

    // Runs the script named by scriptPath; completed when it ran to its end, to _FI or to
    // a stop, not when it could not be opened or a command stopped it.
    RunOutcome runScript();
    // Executes row lineIndex of the script line table; false stops the script.
    bool executeLine();

    // The argument form and check of a command word; nullopt for a word the engine does not know.
    static std::optional<CommandRules> commandRules(std::string_view word);

    ReconnectSteps reconnect;
    // The script ends at the first failure, before its next command line: nothing more goes
    // to the unit. Off (the classic run goes on) unless the caller asks for it.
    bool stopAtFirstFailure = false;

    // Sends `question` as _QC does and returns its reply, trimmed as _QC trims it; the
    // reply _QC keeps for the compares is left as it is. Published as a QueryEvent.
    std::string askUnit(const std::string& question);
    // Sends `question` as askUnit does and returns the unit's id in its reply: nullopt when
    // the reply is empty or holds nothing but prompt characters and blanks. Published as a
    // QueryEvent that carries the id.
    std::optional<std::string> askUnitId(const std::string& question);
    // The line of the script file being read or run (1-based; 0 before the first).
    int fileLine() const { return fileLine_; }

private:
    std::string replyTo(const std::string& question);

    // Each command gets its argument read in the form of its row (nullopt: the line lacks it).
    using Handler = bool (ScriptEngine::*)(std::string_view word, const std::optional<Argument>& argument);
    struct Command {
        std::string_view word;
        CommandRules rules;
        Handler run;
    };
    static const Command* findCommand(std::string_view word);

    // Each command returns true to go on and false to stop the script.
    bool sendCommand(std::string_view word, const std::optional<Argument>& argument);       // _SC, _SR, _ST
    bool testLoaderMode(std::string_view word, const std::optional<Argument>& argument);    // _TC
    bool setLoaderPrompt(std::string_view word, const std::optional<Argument>& argument);   // _PC
    bool queryUnit(std::string_view word, const std::optional<Argument>& argument);         // _QC
    bool compareVersion(std::string_view word, const std::optional<Argument>& argument);    // _AG _AL _IG _IL
    bool compareText(std::string_view word, const std::optional<Argument>& argument);       // _CE _CS _CN
    bool finish(std::string_view word, const std::optional<Argument>& argument);            // _FI
    bool showDialogMessage(std::string_view word, const std::optional<Argument>& argument); // _DM
    bool askQuestion(std::string_view word, const std::optional<Argument>& argument);       // _DQ
    bool runOnAnswer(std::string_view word, const std::optional<Argument>& argument);       // _DO _DC
    bool delay(std::string_view word, const std::optional<Argument>& argument);             // _DY
    bool waitForPrompt(std::string_view word, const std::optional<Argument>& argument);     // _WP
    bool setTerminalDuringUpload(std::string_view word, const std::optional<Argument>& argument); // _LT
    bool takeUnitData(std::string_view word, const std::optional<Argument>& argument);            // _UD
    // `text` with the values of the pools whose `_UD` has run in place of their `{NAME}`;
    // each pool whose value goes out for the first time is published first.
    std::string withUnitData(std::string_view text);
    bool loadPause(std::string_view word, const std::optional<Argument>& argument);   // _LP
    bool loadWord(std::string_view word, const std::optional<Argument>& argument);    // _LC
    bool loadFile(std::string_view word, const std::optional<Argument>& argument);    // _LF
    bool loadAddress(std::string_view word, const std::optional<Argument>& argument); // _LA
    bool loadVersion(std::string_view word, const std::optional<Argument>& argument); // _LV
    bool loadImage(std::string_view word, const std::optional<Argument>& argument);   // _LD
    bool reconnectLink();
    bool enterLoaderMode(std::string_view probe);
    // Waiting on the unit: the entry command goes as soon as the probe shows the normal
    // prompt, and the loader prompt is looked for up to kLoaderEntryLimit after it. The
    // normal prompt, when it came, is in *normalSeen.
    bool enterLoaderModeOnPrompt(std::string_view probe, bool* normalSeen);
    // Sends the probe text and waits until either prompt comes; the one that came, or NUL.
    char probeForEitherPrompt(std::string_view probe, std::chrono::milliseconds limit);

    // The table's bounds: each shows its message naming the script line and returns false.
    bool refuseTooManyLines();
    bool refuseLongLine();
    // The file passed a bound of every input file: reading ends there.
    bool refuseInputLimit(const InputLimit& limit);

    // Copies a nested command over the current row and runs it.
    bool runNested(std::string_view nested, const char* missingMessage);

    // Reading the file.
    bool readCommandLines(ScriptLineReader& file);
    bool executeCommandLine(bool ethernetAtStart);
    bool endRun(bool completed);

    LinkContext& ctx_;
    Link& link_;
    LoadCommands& loads_;
    ScriptState& script_;
    int fileLine_ = 0;     // line of the script file being read, for messages
    std::string lineText_; // the command line of that line
    bool failed_ = false;  // a failure was reported in this run
};

} // namespace zarvex
