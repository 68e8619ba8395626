// The load commands: describe the image file in the image record, then send it with a
// load header and the paced upload, or raw when the chain of arming flags is broken.

#include "script/load_commands.h"

#include "platform/bounded_input.h"
#include "script/arguments.h"
#include "upload/image_facts.h"
#include "upload/uploader.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace zarvex {

namespace {

// sendLoadHeader takes these two pauses one after the other, 2.6 s in all between the header and
// the upload.
constexpr std::chrono::milliseconds kAfterHeaderMs{2100};
constexpr std::chrono::milliseconds kBeforeUploadMs{500};

} // namespace

// Formats the header twice: a first snprintf with no buffer measures it, and a second writes it
// into a string of exactly that length. A negative length from a format error gives an empty
// header.
std::string loadHeader(const std::string& word, const ImageRecord& image) {
    const char* format = "%s %s %d %x %s\r";
    // The printf conversions need these exact types: int for %d and unsigned for %x. A checksum of
    // 0x00ff prints as "ff", with no leading zeros.
    const auto size = static_cast<int>(image.size);
    const auto checksum = static_cast<unsigned>(image.checksum);
    const int length = std::snprintf(nullptr, 0, format, word.c_str(), image.loadAddress.c_str(), size,
                                     checksum, image.versionText.c_str());
    std::string header(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    // The extra byte is for snprintf's terminating NUL, which lands on the string's own
    // terminator.
    std::snprintf(header.data(), header.size() + 1, format, word.c_str(), image.loadAddress.c_str(), size,
                  checksum, image.versionText.c_str());
    return header;
}

LoadCommands::LoadCommands(LinkContext& ctx, Link& link, Uploader& uploader, ScriptState& script,
                           ImageRecord& image, UploadSettings& settings)
    : ctx_(ctx), link_(link), uploader_(uploader), script_(script), image_(image), settings_(settings) {}

// Reports the failure and stops the run, unlike reportFailure, which lets the script go on. The
// Failure is returned so that callers can pass it up.
Failure LoadCommands::refuseTooLong(ErrorCode code, const std::string& what, std::size_t maxLength) {
    return ctx_.failRun(code, "Error! " + what + " is longer than " + std::to_string(maxLength) +
                                  " characters. Cannot upload file. Exiting script.");
}

// An argument that reads as 0 leaves the pause as it is, with no report. For example, "5" sets
// 5000 ms. The largest value, 2147483 s, gives 2147483000 ms, which still fits a 32-bit int.
void LoadCommands::setPostUploadPause(const std::optional<Argument>& argument) {
    if (!argument)
        return;
    const long seconds = readDecimal(argument->text);
    if (seconds == 0)
        return;
    // A negative or oversized pause cannot be waited; keep the one in force.
    if (seconds < 0 || seconds > kMaxPauseSeconds) {
        ctx_.reportFailure(ErrorCode::BadArgument,
                           "Error! _LP takes a pause of 1 to " + std::to_string(kMaxPauseSeconds) +
                               " seconds. The pause after an upload stays at " +
                               std::to_string(settings_.postUploadPauseMs / 1000) + " seconds.");
        return;
    }
    settings_.postUploadPauseMs = static_cast<std::int32_t>(seconds * 1000);
}

// The word is not length-checked here; sendLoadHeader refuses a header that grows too long because
// of it.
void LoadCommands::setLoadWord(const std::optional<Argument>& argument) {
    if (argument)
        script_.loadCommandWord = argument->text;
}

// The name is stored even when the file cannot be read. That case is only reported, and imageNamed
// is left as it was.
void LoadCommands::nameImage(const std::optional<Argument>& argument) {
    if (!argument)
        return;
    const std::string& name = argument->text;
    if (name.size() > image_.fileName.maxLength) {
        // A cut name would name another file; the old one must not be sent instead.
        script_.imageNamed = false;
        refuseTooLong(ErrorCode::ValueTooLong, "File name", image_.fileName.maxLength);
        return;
    }
    image_.fileName.assign(name);
    if (unreadableInputReason(name).empty()) {
        script_.imageNamed = true;
        return;
    }
    ctx_.reportFailure(ErrorCode::ImageUnreadable,
                       "Error! Unable to open file " + name + ". Cannot upload file.");
}

// Clearing imageNamed first means each _LF arms exactly one _LA. measureImage fills in size and
// checksum, and only its success arms _LV through imageSummed.
void LoadCommands::setLoadAddress(const std::optional<Argument>& argument) {
    script_.imageNamed = false;
    if (!argument)
        return;
    const std::string& address = argument->text;
    if (!image_.loadAddress.assign(address)) {
        refuseTooLong(ErrorCode::ValueTooLong, "Load address", image_.loadAddress.maxLength);
        return;
    }
    if (const auto failure = measureImage(image_))
        ctx_.reportFailure(failure->code, failure->message);
    else
        script_.imageSummed = true;
}

// imageDescribed is set even when the date stamp fails, since that failure is only reported.
void LoadCommands::setImageVersion(const std::optional<Argument>& argument) {
    script_.imageSummed = false;
    if (!argument)
        return;
    const std::string& version = argument->text;
    if (!image_.versionText.assign(versionTextOf(version))) {
        refuseTooLong(ErrorCode::ValueTooLong, "Version text", image_.versionText.maxLength);
        return;
    }
    if (asksForDateStamp(image_.versionText.view()))
        if (const auto failure = stampImageDate(image_))
            ctx_.reportFailure(failure->code, failure->message);
    script_.imageDescribed = true;
}

// Sets the longer before-upload wait for this one prompt. sendImage puts the default back whatever
// the result was. Any result other than Shown counts as no prompt.
bool LoadCommands::unitShowsPrompt() {
    LinkState& s = ctx_.state;
    s.promptWait = kBeforeUploadWait;
    return link_.awaitEitherPrompt("\r", s.prompts.awaited, s.prompts.loader,
                                   promptLimit(kBeforeUploadWait)) == PromptResult::Shown;
}

// The length check comes before any byte goes out, so a refused header leaves the unit untouched.
// The published copy drops trailing CR/LF. A header made only of them becomes empty, because npos
// + 1 wraps to 0.
std::optional<Failure> LoadCommands::sendLoadHeader() {
    const std::string header = loadHeader(script_.loadCommandWord, image_);
    // The header must fit a command line of the unit.
    if (header.size() > kMaxHeaderLength)
        return refuseTooLong(ErrorCode::HeaderTooLong, "The load header", kMaxHeaderLength);
    ctx_.wait.pump();
    link_.sendCommand(header);
    ctx_.publish(HeaderSentEvent{header.substr(0, header.find_last_not_of("\r\n") + 1)});
    ctx_.wait.pause(kAfterHeaderMs);
    ctx_.wait.pause(kBeforeUploadMs);
    return std::nullopt;
}

// The prompt wait leaves the prompt that came as the awaited one.
std::optional<Failure> LoadCommands::refuseNormalPrompt() {
    // Example: with normal '#', loader '>' and awaited '#', the load is refused. If awaited is
    // '>', or both prompts are '#', the load goes on.
    const Prompts& p = ctx_.state.prompts;
    if (!requireLoaderPrompt || p.normal == p.loader || p.awaited != p.normal)
        return std::nullopt;
    return ctx_.reportFailure(ErrorCode::NotInLoaderMode,
                              "Error! The unit shows its normal prompt, not the loader prompt: the load "
                              "header and the image are not sent. Exiting script.");
}

// FirstFailure keeps the first failure published on the events during the load. That one replaces
// whatever sendImage returned, so the end event names the earliest cause.
LoadOutcome LoadCommands::loadImage() {
    const FirstFailure first(ctx_.events);
    // A plain send measures its file itself: its facts come with its transfer.
    LoadStartedEvent started;
    started.raw = !script_.imageDescribed;
    started.file = image_.fileName.str();
    if (!started.raw) {
        started.size = image_.size;
        started.checksum = std::uint16_t(image_.checksum);
        started.address = image_.loadAddress.str();
        started.version = image_.versionText.str();
    }
    ctx_.publish(started);
    LoadOutcome outcome = sendImage();
    // What the load met first, wherever it was detected.
    if (first.failure())
        outcome.failure = first.failure();
    ctx_.publish(LoadEndedEvent{loadResultOf(outcome), outcome.bytesSent,
                                outcome.failure ? std::optional(outcome.failure->code) : std::nullopt,
                                outcome.failure ? outcome.failure->message : std::string()});
    return outcome;
}

// The raw path has no prompt wait and no header. The described path waits for a prompt, may refuse
// the normal prompt, sends the header, then uploads. Each early return leaves imageDescribed as it
// was; it is cleared only after the upload call.
LoadOutcome LoadCommands::sendImage() {
    ctx_.wait.pump();
    if (!script_.imageDescribed) {
        const LoadOutcome outcome = uploader_.sendFileRaw(image_);
        ctx_.wait.pump();
        return outcome;
    }
    const bool prompted = unitShowsPrompt();
    // The default wait is restored before the prompt result is checked, so the failure return
    // below restores it too.
    ctx_.state.promptWait = kDefaultPromptWait;
    if (!prompted)
        return {ctx_.reportFailure(ErrorCode::NoPromptBeforeUpload,
                                   "Error! Unable to receive prompt before upload.... Exiting script."),
                0, true};
    if (auto failure = refuseNormalPrompt())
        return {failure, 0, true};
    ctx_.wait.pump();
    if (auto failure = sendLoadHeader())
        return {failure, 0, true};
    const LoadOutcome outcome = uploader_.upload(true);
    script_.imageDescribed = false;
    ctx_.wait.pump();
    return outcome;
}

} // namespace zarvex
