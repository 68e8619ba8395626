/*
 * Models the unit as a state machine that takes bytes and gives back bytes. receive() passes each
 * byte to line editing in Command state or, after a valid load header, to image counting in Image
 * state, and returns everything the unit sends for them. A CR hands the line to endLine, which
 * chooses the answer; an image ends in finishImage, which records and logs it and returns to
 * Command. The host brackets each link with connected() and disconnected(): the mode outlives a
 * link, while the line, the byte count and the close request do not.
 */
#include "unit_model.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace zarvex::unit {

namespace {

constexpr char kBackspace = 8;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::uint64_t kMaxImageSize = 2ull << 30; // 2 GiB: anything larger is a corrupt header

// Lowercase digits without padding are used for the sums and checksums in the log; hex16 pads to
// 16 digits, so every FNV-1a 64 hash has the same width.
std::string hex(std::uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(value));
    return buf;
}

std::string hex16(std::uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
    return buf;
}

struct LoadHeader {
    std::string word;
    std::string address;
    std::string version;
    std::uint64_t size = 0;
    std::uint32_t checksum = 0;
};

// Parses "<word> <address> <size> <checksum-hex> <version>"; the version is all that follows the
// fourth blank and may be empty or hold blanks. Returns the reason on failure, empty on success.
std::string parseHeader(std::string_view line, LoadHeader& h) {
    // cut holds the positions of the first four blanks, and each field lies between two of them.
    // Example: for 'LF 8000 16 1a2b 1.0', cut is 2, 7, 10, 15, so the address is '8000', the size
    // '16', the checksum '1a2b' and the version '1.0'. A bare 'LF' has no blank and fails here.
    std::size_t cut[4];
    std::size_t from = 0;
    for (auto& c : cut) {
        c = line.find(' ', from);
        if (c == std::string_view::npos) {
            return "expected <word> <address> <size> <checksum> <version>";
        }
        from = c + 1;
    }
    const auto field = [&](int i) { return line.substr(cut[i] + 1, cut[i + 1] - cut[i] - 1); };
    const std::string_view size = field(1);
    const std::string_view sum = field(2);

    if (size.empty()) {
        return "size is empty";
    }
    // Only a leading minus gets this reason; any other non-digit, '+' included, gives 'not a
    // decimal number'.
    if (size.front() == '-') {
        return "size is negative";
    }
    std::uint64_t n = 0;
    for (char c : size) {
        if (c < '0' || c > '9') {
            return "size is not a decimal number";
        }
        n = n * 10 + static_cast<unsigned>(c - '0');
        // The check after each digit keeps n below 2^31 * 10 + 10, so it cannot overflow; leading
        // zeros are accepted.
        if (n > kMaxImageSize) {
            return "size is over 2 GiB";
        }
    }

    if (sum.empty()) {
        return "checksum is empty";
    }
    std::uint64_t s = 0;
    std::size_t significant = 0;
    for (char c : sum) {
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return "checksum is not hexadecimal";
        }
        // Leading zeros do not count toward the limit: '000000001a2b3c4d' passes with 8
        // significant digits, while '123456789' fails at its ninth. The limit keeps s within 32
        // bits, so the narrowing below loses nothing.
        if (s != 0 || d != 0) {
            ++significant;
        }
        if (significant > 8) {
            return "checksum is wider than 32 bits";
        }
        s = s * 16 + d;
    }

    // h is written only after every field has passed, so a failed parse leaves it untouched.
    h.word = std::string(line.substr(0, cut[0]));
    h.address = std::string(field(0));
    h.version = std::string(line.substr(cut[3] + 1));
    h.size = n;
    h.checksum = static_cast<std::uint32_t>(s);
    return {};
}

// Printable filler that never holds a prompt character, so a long reply ends at the real prompt.
std::string filler(std::size_t count, char p1, char p2) {
    // Removing the prompts from the 62-character pool leaves at least 60 characters, so the modulo
    // never divides by zero. With the default # and >, 70 bytes give '0' through 'z' and then
    // '01234567'.
    static constexpr std::string_view pool = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string chars;
    for (char c : pool) {
        if (c != p1 && c != p2) {
            chars += c;
        }
    }
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out += chars[i % chars.size()];
    }
    return out;
}

// Every byte value but the prompts (so the reply still ends at the real prompt), then terminal
// escape sequences that a careless display would act on.
std::string binaryBlock(char p1, char p2) {
    std::string out;
    // Bytes 0 to 255 include CR and LF, so the block breaks lines itself. Removing the prompts
    // leaves 254 bytes, or 255 when both prompts are the same character.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        if (c != p1 && c != p2) {
            out += c;
        }
    }
    out += "\x1b[2J\x1b[H\x1b[1;31m\x1b]0;unit\x07\x1b[0m";
    return out;
}

} // namespace

std::string_view modeName(Mode mode) {
    return mode == Mode::Loader ? "loader" : "normal";
}

std::string_view verdictName(Verdict verdict) {
    // Incomplete breaks out of the switch, so the return after it also covers any value outside
    // the enum.
    switch (verdict) {
    case Verdict::Ok:
        return "ok";
    case Verdict::Bad:
        return "bad";
    case Verdict::Incomplete:
        break;
    }
    return "incomplete";
}

// Passing in a previous hash continues it, so hashing chunks one after another equals hashing
// their concatenation; takeImageBytes relies on this.
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash) {
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

UnitModel::UnitModel(UnitConfig config, Clock clock)
    : config_(std::move(config)), clock_(std::move(clock)),
      mode_(config_.startInLoaderMode ? Mode::Loader : Mode::Normal) {
    if (!clock_) {
        clock_ = [start = std::chrono::steady_clock::now()] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    }
    // A limit of 0 would store no byte, and every non-empty line would get LINE TOO LONG.
    config_.maxLineBytes = std::max<std::size_t>(config_.maxLineBytes, 1);
}

void UnitModel::logEvent(const JsonLine& line) {
    std::string text = line.str();
    if (sink_) {
        sink_(text);
    }
    if (config_.keepHistory) {
        log_.push_back(std::move(text));
    }
}

char UnitModel::prompt() const {
    return mode_ == Mode::Loader ? config_.loaderPrompt : config_.normalPrompt;
}

void UnitModel::setMode(Mode mode) {
    // Only a real change is logged, so a repeated entry word in loader mode gives no mode event.
    if (mode_ != mode) {
        mode_ = mode;
        logEvent(JsonLine("mode").text("mode", modeName(mode)));
    }
}

void UnitModel::resetLine() {
    line_.clear();
    lineOverflow_ = 0;
}

void UnitModel::checkCloseAfter() {
    // Once set, wantsClose_ stays set until connected().
    if (!wantsClose_ && config_.closeAfterBytes >= 0 &&
        linkBytes_ >= static_cast<std::uint64_t>(config_.closeAfterBytes)) {
        wantsClose_ = true;
        logEvent(JsonLine("close").text("reason", "close-after").number("bytes", linkBytes_));
    }
}

void UnitModel::connected() {
    resetLine();
    linkBytes_ = 0;
    wantsClose_ = false;
    logEvent(JsonLine("connect"));
    checkCloseAfter();
}

void UnitModel::disconnected() {
    if (state_ == State::Image) {
        finishImage(Verdict::Incomplete);
    }
    resetLine();
    logEvent(JsonLine("disconnect"));
}

std::string UnitModel::receive(std::string_view bytes) {
    std::string out;
    imageAnswerAt_ = std::string::npos;
    checkCloseAfter();
    std::size_t i = 0;
    while (i < bytes.size() && !wantsClose_) {
        std::size_t room = bytes.size() - i;
        // An image step can take many bytes, so room caps it at what close-after still allows.
        // Example: with a limit of 10, 7 bytes taken and 100 image bytes arriving, room is 3.
        // Those 3 are taken, wantsClose_ is set, and the other 97 are never taken.
        if (config_.closeAfterBytes >= 0) {
            room = std::min<std::uint64_t>(room,
                                           static_cast<std::uint64_t>(config_.closeAfterBytes) - linkBytes_);
        }
        if (state_ == State::Image) {
            // Once the image is complete, takeImageBytes stops short, and the bytes after it go
            // around the loop again as command bytes.
            const std::size_t n = takeImageBytes(bytes.substr(i, room), out);
            i += n;
            linkBytes_ += n;
        } else {
            takeCommandByte(bytes[i], out);
            ++i;
            ++linkBytes_;
        }
        checkCloseAfter();
    }
    // Silent still makes every state change and writes every log event; only the output and the
    // answer position are dropped.
    if (config_.silent) {
        out.clear();
        imageAnswerAt_ = std::string::npos;
    }
    return out;
}

void UnitModel::takeCommandByte(char c, std::string& out) {
    const bool echo = config_.echo && config_.onlyPrompt == 0;
    // The CR itself is not echoed; the answer from endLine starts with CR LF.
    if (c == '\r') {
        endLine(out);
        return;
    }
    const bool lineEmpty = line_.empty() && lineOverflow_ == 0;
    // An LF is dropped only when no line is under way; inside a line it is stored like any other
    // byte.
    if (c == '\n' && lineEmpty) {
        return; // the LF of CR LF, or a stray one: not part of any line
    }
    if (c == kBackspace) {
        if (lineEmpty) {
            return;
        }
        // Bytes past the limit were counted but never stored, so a backspace takes one of them
        // back first.
        if (lineOverflow_ > 0) {
            --lineOverflow_;
        } else {
            line_.pop_back();
        }
        if (echo) {
            out += kBackspace;
        }
        return;
    }
    if (line_.size() < config_.maxLineBytes) {
        line_ += c;
    } else {
        ++lineOverflow_;
    }
    if (echo) {
        out += c;
    }
}

void UnitModel::appendAnswer(std::string& out, std::string_view text) const {
    std::string body(text);
    // Either fault replaces the whole body, so LINE TOO LONG, BAD HEADER and the version text are
    // not sent. The image answers are built in takeImageBytes, so these faults leave them as they
    // are.
    if (config_.binaryReply || config_.longReplyBytes > 0) {
        body.clear();
        if (config_.binaryReply) {
            body += binaryBlock(config_.normalPrompt, config_.loaderPrompt);
        }
        body += filler(config_.longReplyBytes, config_.normalPrompt, config_.loaderPrompt);
    }
    out += "\r\n";
    if (!body.empty()) {
        out += body;
        out += "\r\n";
    }
    // prompt() is read after endLine may have changed the mode, so the answer to the entry word
    // ends with the loader prompt. Example with the defaults: a VER line gives CR LF, 2.06, CR LF,
    // #.
    out += prompt();
}

void UnitModel::endLine(std::string& out) {
    CommandLine line{mode_, std::move(line_), lineOverflow_ > 0};
    resetLine();
    JsonLine event("line");
    event.text("mode", modeName(line.mode)).text("text", line.text);
    if (line.truncated) {
        event.boolean("truncated", true);
    }
    logEvent(event);
    // These are copies because line may be moved into lines_ just below.
    const std::string text = line.text;
    const bool truncated = line.truncated;
    if (config_.keepHistory) {
        lines_.push_back(std::move(line));
    }

    // The line has already been logged; the answer is just this character, with no CR LF and no
    // mode change.
    if (config_.onlyPrompt != 0) {
        out += config_.onlyPrompt;
        return;
    }
    if (truncated) {
        appendAnswer(out, "LINE TOO LONG");
        return;
    }
    const std::string& word = config_.loadWord;
    // A header is recognised only in loader mode, as the load word alone or followed by a blank.
    // 'LFX 1 2 3 4' is not one, while a bare 'LF' is and gets BAD HEADER.
    const bool header =
        !text.empty() && mode_ == Mode::Loader &&
        (text == word ||
         (text.size() > word.size() && text.compare(0, word.size(), word) == 0 && text[word.size()] == ' '));
    if (header) {
        startImage(text, out);
    } else if (text == config_.entryCommand && !text.empty()) {
        setMode(Mode::Loader);
        appendAnswer(out, {});
    } else if (text.compare(0, 3, "VER") == 0) {
        appendAnswer(out, config_.versionText);
    } else {
        appendAnswer(out, {});
    }
}

void UnitModel::startImage(std::string_view line, std::string& out) {
    LoadHeader h;
    const std::string reason = parseHeader(line, h);
    if (!reason.empty()) {
        logEvent(JsonLine("bad-header").text("text", line).text("reason", reason));
        appendAnswer(out, "BAD HEADER");
        return;
    }
    // A good header gets no reply of its own: the bytes after it are image data, and the only
    // answer is the one takeImageBytes writes after the last of them.
    logEvent(JsonLine("header")
                 .text("word", h.word)
                 .text("address", h.address)
                 .number("size", h.size)
                 .text("checksum", hex(h.checksum))
                 .text("version", h.version));
    current_ = ImageRecord{};
    current_.word = std::move(h.word);
    current_.address = std::move(h.address);
    current_.version = std::move(h.version);
    current_.size = h.size;
    current_.expected = h.checksum;
    current_.fnv1a64 = fnv1a64({});
    remaining_ = h.size;
    imageStarted_ = false;
    state_ = State::Image;
    // A size of 0 finishes at once: the answer follows the header line, and it is OK only if the
    // announced checksum is 0.
    if (remaining_ == 0) {
        takeImageBytes({}, out);
    }
}

std::size_t UnitModel::takeImageBytes(std::string_view bytes, std::string& out) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), remaining_));
    const std::string_view chunk = bytes.substr(0, n);
    if (n > 0) {
        const double now = clock_();
        if (!imageStarted_) {
            imageStarted_ = true;
            firstByteAt_ = now;
            firstChunkBytes_ = n;
        }
        lastByteAt_ = now;
    }
    // The stray prompt of the fault, once an image has reached that many bytes.
    const auto stray = static_cast<std::uint64_t>(config_.strayPromptAfter);
    // This fires in the chunk that holds byte index strayPromptAfter. With 100, a 64-byte chunk
    // after 64 received fits, since 64 <= 100 < 128. Successive chunks do not overlap, so it fires
    // at most once per image and never for an empty one.
    if (config_.strayPromptAfter >= 0 && current_.received <= stray && stray < current_.received + n) {
        out += prompt();
        logEvent(JsonLine("stray-prompt").number("after", stray));
    }
    // This is a wrapping 16-bit sum: 0xff, 0xff and 0x02 give 0x200. A header checksum above ffff
    // can never equal it.
    std::uint16_t sum = current_.sum;
    for (char c : chunk) {
        sum = static_cast<std::uint16_t>(sum + static_cast<unsigned char>(c));
    }
    current_.sum = sum;
    current_.fnv1a64 = fnv1a64(chunk, current_.fnv1a64);
    // The budget covers all images together: with keptImageBytes 10 and 8 bytes kept so far, a
    // 5-byte chunk keeps 2 and later chunks keep none.
    const std::size_t keep =
        std::min(n, config_.keptImageBytes - std::min(keptBytes_, config_.keptImageBytes));
    current_.bytes.append(chunk.data(), keep);
    keptBytes_ += keep;
    current_.received += n;
    remaining_ -= n;

    if (remaining_ == 0) {
        // finishImage logs the image first. imageAnswerAt_ then marks where the answer starts,
        // after any echo or stray prompt already in out. The mode is still loader, so the loader
        // prompt ends the answer.
        const bool ok = current_.sum == current_.expected;
        finishImage(ok ? Verdict::Ok : Verdict::Bad);
        imageAnswerAt_ = out.size();
        out += "\r\n";
        out += ok ? "OK" : "CHECKSUM ERROR";
        out += "\r\n";
        out += prompt();
    }
    return n;
}

void UnitModel::finishImage(Verdict verdict) {
    current_.verdict = verdict;
    current_.seconds = imageStarted_ ? lastByteAt_ - firstByteAt_ : 0.0;
    JsonLine event("image");
    event.number("size", current_.size);
    if (verdict == Verdict::Incomplete) {
        event.number("received", current_.received);
    }
    event.text("sum", hex(current_.sum))
        .text("expected", hex(current_.expected))
        .text("verdict", verdictName(verdict))
        .text("fnv1a64", hex16(current_.fnv1a64))
        .real("seconds", current_.seconds);
    // The first chunk's bytes arrived before the clock could see them, so they do not count.
    if (current_.seconds > 0) {
        // Example: 64 bytes in the first chunk at 1.0 s and 1064 in all, the last at 2.0 s, give
        // (1064 - 64) / 1.0 = 1000. A single chunk gives 0 seconds, and so null.
        event.real("bytes_per_second",
                   static_cast<double>(current_.received - firstChunkBytes_) / current_.seconds);
    } else {
        event.null("bytes_per_second");
    }
    logEvent(event);
    images_.push_back(std::move(current_));
    // current_ is reset after the move, so the next image starts from a clean record.
    current_ = ImageRecord{};
    state_ = State::Command;
    remaining_ = 0;
}

} // namespace zarvex::unit
