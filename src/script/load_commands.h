#pragma once
// The load commands of a script: name an image (_LF), give its load address (_LA, which
// takes size and checksum), its version or date stamp (_LV), and send it (_LD) with a
// load header and the paced upload, or raw when the chain is not armed. _LC changes the
// header's first word and _LP the pause after an upload. An _LD publishes its start (with
// the image's facts), the header it sent and its end (with its outcome).

#include "link/link.h"
#include "script/arguments.h"
#include "script/script_state.h"
#include "upload/image_record.h"
#include "upload/uploader.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvex {

// "LF 8000 1024 1a2b 1.0\r": word, address, size, checksum in small hex, version.
std::string loadHeader(const std::string& word, const ImageRecord& image);

class LoadCommands {
public:
    // The longest pause after an upload, in seconds: it is held in 32-bit milliseconds.
    static constexpr long kMaxPauseSeconds = 2147483;
    // The longest command line the unit takes, as the loader's command text holds it.
    static constexpr std::size_t kMaxHeaderLength = 399;

    LoadCommands(LinkContext& ctx, Link& link, Uploader& uploader, ScriptState& script, ImageRecord& image,
                 UploadSettings& settings);

    // Each takes its command's argument as readArgument() read it (nullopt: none).
    void setPostUploadPause(const std::optional<Argument>& argument);
    void setLoadWord(const std::optional<Argument>& argument);
    void nameImage(const std::optional<Argument>& argument);
    void
    setLoadAddress(const std::optional<Argument>& argument); // the dispatcher calls it only while imageNamed
    void setImageVersion(
        const std::optional<Argument>& argument); // the dispatcher calls it only while imageSummed
    // The load's outcome. The script goes on unless the load could not begin: an image that
    // cannot be read or a transfer that failed is reported and the script goes on, and a
    // failure that stopped the run ends it before the next line.
    LoadOutcome loadImage();
    // _LT: a NUL character turns the terminal off while an image goes out.
    void setTerminalDuringUpload(char on) { settings_.terminalDuringUpload = on; }

    // A load header and its image go out only after the unit showed its loader prompt: a
    // unit that shows its normal prompt fails the load before any byte of the header. Off
    // (the classic check takes either prompt) unless the caller asks for it; it never
    // applies when the two prompts are the same character.
    bool requireLoaderPrompt = false;

private:
    // An argument that does not fit the image record is refused, never cut: the script
    // stops, since a cut name or address would describe another image.
    Failure refuseTooLong(ErrorCode code, const std::string& what, std::size_t maxLength);
    // The unit shows a prompt, the awaited one or else the loader prompt.
    bool unitShowsPrompt();
    // Sends the load header; the failure (reported) when it does not fit a command line.
    std::optional<Failure> sendLoadHeader();
    LoadOutcome sendImage();
    // The failure (reported) of a unit that showed its normal prompt, when that is refused.
    std::optional<Failure> refuseNormalPrompt();

    LinkContext& ctx_;
    Link& link_;
    Uploader& uploader_;
    ScriptState& script_;
    ImageRecord& image_;
    UploadSettings& settings_;
};

} // namespace zarvex
