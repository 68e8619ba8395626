#include "script/script_check.h"

#include "platform/bounded_input.h"
#include "script/arguments.h"
#include "script/load_commands.h"
#include "script/script_engine.h"
#include "script/script_lines.h"
#include "script/unit_data.h"
#include "upload/image_facts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace zarvex {

namespace fs = std::filesystem;

namespace {

// What the walk knows of a flag of the run: never set, perhaps set (by a command that runs
// only when a condition holds), or set for sure.
enum class Known { No, Maybe, Yes };

Known merged(Known a, Known b) {
    return a == b ? a : Known::Maybe;
}

// The state of a run as far as a walk without the unit can know it.
struct WalkState {
    Known imageNamed = Known::No;
    Known imageSummed = Known::No;
    Known imageDescribed = Known::No;
    Known questionAsked = Known::No;
    Known queried = Known::No;
    bool imageMeasurable = false; // the named image opens and is not too large
    std::uint64_t imageSize = 0;
    std::size_t addressLength = 0;
    std::size_t versionLength = 0;
    std::string loadWord;
    bool imageFailed = false;    // the last _LF named a file that is not there: already reported
    int pendingQuestionLine = 0; // a _DQ whose answer nothing has used yet
    int pendingQuestionColumn = 0;

    void mergeWith(const WalkState& other) {
        imageNamed = merged(imageNamed, other.imageNamed);
        imageSummed = merged(imageSummed, other.imageSummed);
        imageDescribed = merged(imageDescribed, other.imageDescribed);
        questionAsked = merged(questionAsked, other.questionAsked);
        queried = merged(queried, other.queried);
        imageMeasurable = imageMeasurable || other.imageMeasurable;
        imageSize = std::max(imageSize, other.imageSize);
        addressLength = std::max(addressLength, other.addressLength);
        versionLength = std::max(versionLength, other.versionLength);
        if (other.loadWord.size() > loadWord.size())
            loadWord = other.loadWord;
        // A question stays unanswered only if it is on both ways.
        if (other.pendingQuestionLine == 0)
            pendingQuestionLine = 0;
    }
};

// A command flag set by a command that may or may not run.
Known afterSetting(Known certainty) {
    return certainty == Known::Yes ? Known::Yes : Known::Maybe;
}

class ScriptWalk {
public:
    ScriptWalk(const std::string& path, const std::string& loadWord) : path_(path) {
        state_.loadWord = loadWord;
        folder_ = fs::path(path).parent_path();
    }

    ScriptCheck run() {
        ScriptLineReader reader(path_);
        result_.readable = reader.isOpen();
        result_.unreadableReason = reader.unreadableReason();
        if (!result_.readable)
            return result_;
        while (const auto line = reader.next()) {
            commands_[line->fileLine] = line->text;
            if (finishedAt_ != 0) {
                add(line->fileLine, line->column, Severity::Warning, "unreachable",
                    "this line never runs: the _FI on line " + std::to_string(finishedAt_) +
                        " ends the script");
                break;
            }
            if (!takeLine(*line))
                break;
        }
        if (const auto limit = reader.limit())
            add(limit->line, 0, Severity::Error,
                limit->kind == InputLimit::Kind::LineTooLong ? "physical-line-too-long" : "file-too-large",
                inputLimitText(*limit) + "; the run stops here");
        if (state_.pendingQuestionLine != 0)
            unusedAnswer();
        valuesBeforeTheirTake();
        std::stable_sort(result_.findings.begin(), result_.findings.end(),
                         [](const Finding& a, const Finding& b) { return a.line < b.line; });
        return result_;
    }

private:
    // False when the run ends at this line.
    bool takeLine(const ScriptLine& line) {
        if (line.before.find_first_not_of(" \t") != std::string::npos)
            add(line.fileLine, 1, Severity::Warning, "text-before-command",
                "the text before '_' is ignored: '" + line.before + "'");
        if (rowsMin_ >= ScriptState::kRows) {
            add(line.fileLine, line.column, Severity::Error, "too-many-lines",
                "the run stops here: the script has more than " + std::to_string(ScriptState::kRows) +
                    " command lines");
            return false;
        }
        if (rowsMax_ >= ScriptState::kRows && !warnedRows_) {
            warnedRows_ = true;
            add(line.fileLine, line.column, Severity::Error, "too-many-lines",
                "the run stops here when the conditions before it run their commands: more than " +
                    std::to_string(ScriptState::kRows) + " command lines, nested commands counted");
        }
        if (line.tooLong) {
            add(line.fileLine, line.column + kMaxCommandLineLength, Severity::Error, "line-too-long",
                "the run stops here: a command line holds at most " + std::to_string(kMaxCommandLineLength) +
                    " characters");
            return false;
        }
        result_.plannedLines.push_back(line.fileLine);
        const std::string working = workingLine(line.text);
        const int extraRows = command(working, line.fileLine, line.column, Known::Yes);
        rowsMin_ += 1;
        rowsMax_ += 1 + extraRows;
        return !stopped_;
    }

    // The dispatcher reads its working line up to the first NUL.
    static std::string workingLine(const std::string& text) { return text.substr(0, text.find('\0')); }

    // Checks one command (the line's own or a nested one) by the rules of its row in the
    // command table; `runs` says whether it runs for sure. Returns the most rows its nested
    // commands can take.
    int command(const std::string& line, int fileLine, int column, Known runs) {
        const std::string word = line.substr(0, 3);
        const auto rules = ScriptEngine::commandRules(word);
        if (!rules) {
            unknownWord(word, fileLine, column);
            return 0;
        }
        const Place at{fileLine, column, runs};
        const auto argument = readArgument(rules->form, line);
        if (argument && fillsUnitData(word))
            noteValuesUsed(argument->text, at);
        if (!hasArgument(rules->form, argument, line, at) ||
            !checkRules(rules->check, word, line, *argument, at))
            return 0;
        const auto text = nestedCommand(rules->form, *argument, line);
        return text ? nested(line, *text, at) : 0;
    }

    struct Place {
        int line;
        int column;
        Known runs;
    };

    void unknownWord(const std::string& word, int fileLine, int column) {
        std::string upper = word;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
        if (upper != word && ScriptEngine::commandRules(upper))
            add(fileLine, column, Severity::Warning, "lower-case-command",
                "'" + word + "' is not a command: command words are upper case ('" + upper +
                    "'); the run skips this line");
        else
            add(fileLine, column, Severity::Warning, "unknown-command",
                "'" + word + "' is not a command; the run skips this line");
    }

    // False when the line lacks what its argument form needs, so that the command does nothing.
    bool hasArgument(ArgumentForm form, const std::optional<Argument>& argument, const std::string& line,
                     const Place& at) {
        const bool quoted = form == ArgumentForm::Quoted || form == ArgumentForm::QuotedThenNested ||
                            form == ArgumentForm::Character;
        if (!argument) {
            add(at.line, at.column, Severity::Warning, "no-argument",
                line.substr(0, 3) + " has no " + (quoted ? "quoted text" : "blank and argument") +
                    " and does nothing");
            return false;
        }
        if (form == ArgumentForm::Quoted)
            textAfterQuote(line, argument->text, at);
        if (quoted && line.find('"', line.find('"') + 1) == std::string::npos)
            add(at.line, at.column + int(line.find('"')), Severity::Warning, "unterminated-quote",
                form == ArgumentForm::QuotedThenNested
                    ? "the quote is never closed: the text runs to the line end "
                      "and no command follows"
                : form == ArgumentForm::Quoted ? "the quote is never closed: the line's last character is "
                                                 "dropped from the text"
                                               : "the quote is never closed");
        return true;
    }

    // A quoted argument runs to the line's last character, which is dropped whatever it is:
    // text after the closing quote (a trailing blank too) keeps the quote in the argument.
    void textAfterQuote(const std::string& line, const std::string& taken, const Place& at) {
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        if (close == open || close + 1 == line.size())
            return;
        add(at.line, at.column + int(close) + 1, Severity::Warning, "text-after-quote",
            "text after the closing quote: only the line's last character is dropped, so " +
                line.substr(0, 3) + " takes '" + taken + "'");
    }

    // False when the command does nothing, so that its nested command is not looked at.
    bool checkRules(CommandCheck check, const std::string& word, const std::string& line,
                    const Argument& argument, const Place& at) {
        switch (check) {
        case CommandCheck::FormOnly:
            return true;
        case CommandCheck::Reconnects:
            add(at.line, at.column, Severity::Warning, "reconnect",
                word + " sends its text like _SC and then closes and opens the link again");
            return true;
        case CommandCheck::Query:
            state_.queried = afterSetting(at.runs);
            return true;
        case CommandCheck::CompareReply:
            if (state_.queried == Known::No)
                add(at.line, at.column, Severity::Warning, "compare-without-query",
                    word + " compares the reply of a _QC, and no _QC comes before it");
            return true;
        case CommandCheck::Question:
            askQuestion(at);
            return true;
        case CommandCheck::OnAnswer:
            return answerUsed(word, at);
        case CommandCheck::OneCharacter:
            loaderPrompt(line, at);
            return true;
        case CommandCheck::LoadWord:
            state_.loadWord = argument.text;
            return true;
        case CommandCheck::PauseSeconds:
            loadPause(argument.text, at);
            return true;
        case CommandCheck::DelayCount:
            delayCount(argument.text, at);
            return true;
        case CommandCheck::ImageFile:
            loadFile(argument.text, at);
            return true;
        case CommandCheck::LoadAddress:
            loadAddress(argument.text, at);
            return true;
        case CommandCheck::LoadVersion:
            loadVersion(argument.text, at);
            return true;
        case CommandCheck::LoadImage:
            loadImage(at);
            return true;
        case CommandCheck::Finish:
            if (at.runs == Known::Yes)
                finishedAt_ = at.line;
            return true;
        case CommandCheck::UnitData:
            unitData(argument.text, at);
            return true;
        }
        return true;
    }

    // The command a nested form carries; nullopt for the other forms and for a quote that is
    // never closed (reported as such).
    static std::optional<std::string> nestedCommand(ArgumentForm form, const Argument& argument,
                                                    const std::string& line) {
        if (form == ArgumentForm::AfterBlankNested)
            return argument.nested;
        if (form != ArgumentForm::QuotedThenNested || line.find('"', line.find('"') + 1) == std::string::npos)
            return std::nullopt;
        return argument.nested;
    }

    void askQuestion(const Place& at) {
        if (state_.pendingQuestionLine != 0)
            unusedAnswer();
        state_.questionAsked = afterSetting(at.runs);
        state_.pendingQuestionLine = at.line;
        state_.pendingQuestionColumn = at.column;
    }

    void unusedAnswer() {
        add(state_.pendingQuestionLine, state_.pendingQuestionColumn, Severity::Warning, "unused-answer",
            "no later _DO or _DC uses the answer to this question");
        state_.pendingQuestionLine = 0;
    }

    // _PC takes the character after the quote; a closing quote after it is expected.
    void loaderPrompt(const std::string& line, const Place& at) {
        std::string text = line.substr(line.find('"') + 1);
        if (!text.empty() && text.back() == '"')
            text.pop_back();
        if (text.size() == 1)
            return;
        add(at.line, at.column, Severity::Warning, "prompt-not-one-character",
            text.empty()
                ? "_PC has no character: the loader prompt stays as it is"
                : "_PC takes one character: only '" + text.substr(0, 1) + "' becomes the loader prompt");
    }

    // The run reads a number as far as it goes and takes 0 for none: anything else in the
    // argument is a mistake. False when the argument is not a number.
    bool isNumber(const std::string& word, const std::string& argument, const Place& at) {
        const std::string text = argument.substr(0, argument.find_last_not_of(" \t") + 1);
        const auto digits = text.find_first_not_of("+-") == 1 ? 1 : 0;
        if (!text.empty() && text.size() > std::size_t(digits) &&
            text.find_first_not_of("0123456789", digits) == std::string::npos)
            return true;
        const std::string taken = word + " takes " + std::to_string(readDecimal(text));
        add(at.line, at.column, Severity::Warning, "not-a-number",
            text.empty() ? word + " has no number: " + taken : "'" + text + "' is not a number: " + taken);
        return false;
    }

    void delayCount(const std::string& argument, const Place& at) {
        if (!isNumber("_DY", argument, at))
            return;
        const long count = readDecimal(argument);
        const bool tooLong = count > ScriptEngine::kMaxDelayCount;
        if (count < 0 || tooLong)
            add(at.line, at.column, Severity::Warning, "delay-out-of-range",
                "_DY takes 0 to " + std::to_string(ScriptEngine::kMaxDelayCount) + " (4.4 ms each); " +
                    (tooLong ? "the run waits an hour and no more" : "the run does not wait"));
    }

    void loadPause(const std::string& argument, const Place& at) {
        if (!isNumber("_LP", argument, at))
            return;
        const long seconds = readDecimal(argument);
        if (seconds < 0 || seconds > LoadCommands::kMaxPauseSeconds)
            add(at.line, at.column, Severity::Error, "pause-out-of-range",
                "_LP takes a pause of 1 to " + std::to_string(LoadCommands::kMaxPauseSeconds) +
                    " seconds; the run reports an error and keeps the pause in force");
    }

    // An argument longer than its field stops the run (when the command runs for sure).
    bool fits(const std::string& argument, std::size_t maxLength, const char* what, const Place& at) {
        if (argument.size() <= maxLength)
            return true;
        add(at.line, at.column, Severity::Error, "argument-too-long",
            std::string(what) + " is " + std::to_string(argument.size()) +
                " characters long; it takes at most " + std::to_string(maxLength) +
                " and the run stops here");
        stopped_ = stopped_ || at.runs == Known::Yes;
        return false;
    }

    void loadFile(const std::string& name, const Place& at) {
        if (!fits(name, decltype(ImageRecord::fileName)::maxLength, "the file name", at))
            return;
        if (std::find(result_.images.begin(), result_.images.end(), name) == result_.images.end())
            result_.images.push_back(name);
        const fs::path path = fs::path(name).is_absolute() ? fs::path(name) : folder_ / name;
        std::error_code error;
        std::string problem;
        const auto size = fs::file_size(path, error);
        if (!fs::exists(path, error))
            problem = "image-missing";
        else if (!unreadableInputReason(path.string()).empty())
            problem = "image-unreadable";
        state_.imageFailed = !problem.empty();
        if (!problem.empty()) {
            add(at.line, at.column, Severity::Error, problem,
                "the image '" + name + "' " +
                    (problem == "image-missing" ? "does not exist" : "cannot be read") + " (looked for at " +
                    path.lexically_normal().string() + ")" + endsInBlank(name, path));
            return;
        }
        WalkState named = state_;
        named.imageNamed = Known::Yes;
        named.imageMeasurable = size <= kMaxImageSize;
        named.imageSize = size;
        if (!named.imageMeasurable)
            add(at.line, at.column, Severity::Error, "image-too-large",
                "the image '" + name + "' has " + std::to_string(size) + " bytes; an image has at most " +
                    std::to_string(kMaxImageSize));
        if (size == 0)
            add(at.line, at.column, Severity::Warning, "empty-image",
                "the image '" + name + "' is empty: a load of it sends no byte");
        apply(named, at.runs);
    }

    // A file name is taken to the line's end: a blank there is part of the name.
    static std::string endsInBlank(const std::string& name, const fs::path& path) {
        const auto last = name.find_last_not_of(" \t");
        if (name.empty() || last + 1 == name.size())
            return {};
        std::error_code error;
        const std::string trimmed = name.substr(0, last + 1);
        const bool there =
            last != std::string::npos && fs::exists(path.parent_path() / fs::path(trimmed).filename(), error);
        return "; the name ends in a blank, which is part of it" +
               (there ? " ('" + trimmed + "' without it exists)" : std::string());
    }

    // A step of the load chain: the step before it arms it, and it disarms that one.
    struct ChainStep {
        WalkState after;
        Known armed;
        std::string argument;
    };
    // nullopt when the step is ignored (reported unless its image was) or its argument
    // does not fit its field.
    std::optional<ChainStep> chainStep(Known WalkState::*armedBy, const char* rule, const char* ignored,
                                       const std::string& argument, const Place& at, std::size_t maxLength,
                                       const char* what) {
        if (state_.*armedBy == Known::No) {
            if (!state_.imageFailed)
                add(at.line, at.column, Severity::Warning, rule, ignored);
            return std::nullopt;
        }
        ChainStep step{state_, at.runs == Known::Yes ? state_.*armedBy : Known::Maybe, argument};
        step.after.*armedBy = Known::No;
        if (!fits(step.argument, maxLength, what, at))
            return std::nullopt;
        return step;
    }

    void loadAddress(const std::string& argument, const Place& at) {
        auto step =
            chainStep(&WalkState::imageNamed, "address-without-file", "_LA with no _LF before it is ignored",
                      argument, at, decltype(ImageRecord::loadAddress)::maxLength, "the load address");
        if (!step)
            return;
        step->after.addressLength = step->argument.size();
        if (step->after.imageMeasurable)
            step->after.imageSummed = Known::Yes;
        apply(step->after, step->armed);
    }

    void loadVersion(const std::string& argument, const Place& at) {
        auto step = chainStep(&WalkState::imageSummed, "version-without-address",
                              "_LV with no _LA before it is ignored", argument, at,
                              decltype(ImageRecord::versionText)::maxLength, "the version text");
        if (!step)
            return;
        const std::string& version = step->argument;
        WalkState& after = step->after;
        after.versionLength = asksForDateStamp(version) ? kLongestDateStamp : version.size();
        after.imageDescribed = Known::Yes;
        apply(after, step->armed);
    }

    void loadImage(const Place& at) {
        if (state_.imageDescribed == Known::No) {
            if (!state_.imageFailed)
                add(at.line, at.column, Severity::Warning, "raw-send",
                    "_LD sends the file raw, with no load header and no prompt wait: no complete _LF, _LA, "
                    "_LV "
                    "chain comes before it");
        } else if (headerTooLong()) {
            add(at.line, at.column, Severity::Error, "header-too-long",
                "the load header would be longer than " + std::to_string(LoadCommands::kMaxHeaderLength) +
                    " characters; the run stops here");
            stopped_ = stopped_ || (at.runs == Known::Yes && state_.imageDescribed == Known::Yes);
        }
        WalkState after = state_;
        after.imageDescribed = Known::No;
        apply(after, at.runs);
    }

    // The longest header the chain can make: the checksum at four hex digits.
    bool headerTooLong() const {
        ImageRecord image;
        image.loadAddress.assign(std::string(state_.addressLength, '0'));
        image.versionText.assign(std::string(state_.versionLength, 'V'));
        image.size = std::int32_t(std::min<std::uint64_t>(state_.imageSize, kMaxImageSize));
        image.checksum = 0xFFFF;
        return loadHeader(state_.loadWord, image).size() > LoadCommands::kMaxHeaderLength;
    }

    // _DO and _DC use the answer of the question before them; with none they do nothing.
    bool answerUsed(const std::string& word, const Place& at) {
        if (state_.questionAsked == Known::No) {
            add(at.line, at.column, Severity::Warning, "answer-without-question",
                word + " before any _DQ does nothing");
            return false;
        }
        state_.pendingQuestionLine = 0;
        return true;
    }

    // _UD names a pool whose value the run takes before it starts.
    void unitData(const std::string& pool, const Place& at) {
        if (!isPoolName(pool)) {
            add(at.line, at.column, Severity::Error, "bad-pool-name",
                "'" + pool + "' is not a pool name (letters, digits, - and _): no value can be taken for it");
            return;
        }
        if (std::find(result_.pools.begin(), result_.pools.end(), pool) == result_.pools.end()) {
            result_.pools.push_back(pool);
            result_.poolLines.push_back(at.line);
        }
        poolLines_.emplace(pool, at.line);
    }

    // `{NAME}` in an argument that takes values: before its pool's `_UD` it goes out as it stands.
    void noteValuesUsed(const std::string& text, const Place& at) {
        for (const std::string& name : unitDataNames(text))
            if (!poolLines_.contains(name))
                earlyUses_.push_back({name, at});
    }

    // Only a name that some later `_UD` takes is a value used too early; other braces are text.
    void valuesBeforeTheirTake() {
        for (const auto& [name, at] : earlyUses_)
            if (const auto taken = poolLines_.find(name); taken != poolLines_.end())
                add(at.line, at.column, Severity::Warning, "value-before-take",
                    "{" + name + "} comes before _UD \"" + name + "\" (line " +
                        std::to_string(taken->second) +
                        "): it is sent as it stands, not as the pool's value");
    }

    // The command after a condition; it runs only when the condition holds.
    int nested(const std::string& line, const std::string& text, const Place& at) {
        const int column = at.column + int(line.size() - text.size());
        if (text.empty()) {
            add(at.line, at.column, Severity::Warning, "missing-nested",
                "no command follows: when the condition holds the run shows an error message");
            return 0;
        }
        if (text[0] != '_') {
            add(at.line, column, Severity::Warning, "nested-not-command",
                "'" + text.substr(0, 20) + "' is not a command: nothing runs when the condition holds");
            return 0;
        }
        const WalkState before = state_;
        const int rows = 1 + command(text, at.line, column, Known::Maybe);
        state_.mergeWith(before);
        return rows;
    }

    // Takes the state a command leaves behind, for sure or perhaps.
    void apply(const WalkState& after, Known certainty) {
        if (certainty == Known::Yes)
            state_ = after;
        else
            state_.mergeWith(after);
    }

    void add(int line, int column, Severity severity, const std::string& rule, const std::string& message) {
        const auto command = commands_.find(line);
        result_.findings.push_back({path_, line, column, severity, rule, message,
                                    command == commands_.end() ? "" : command->second});
    }

    std::string path_;
    fs::path folder_;
    WalkState state_;
    ScriptCheck result_;
    int rowsMin_ = 0;
    int rowsMax_ = 0;
    bool warnedRows_ = false;
    bool stopped_ = false;
    int finishedAt_ = 0;
    std::map<int, std::string> commands_;                  // the command line of each file line read
    std::map<std::string, int> poolLines_;                 // each pool a _UD has named, with its first line
    std::vector<std::pair<std::string, Place>> earlyUses_; // `{NAME}` met before any _UD of NAME
};

} // namespace

ScriptCheck checkScript(const std::string& path, const std::string& loadWord) {
    return ScriptWalk(path, loadWord).run();
}

const char* severityName(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

} // namespace zarvex
