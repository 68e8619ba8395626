#include "app/station/unit_phase.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>

namespace zarvex {

namespace {

// The numbers of "3/11 2000 bytes": block, blocks, bytes; false when the text is other.
bool readBlock(std::string_view text, long& block, long& blocks, long& bytes) {
    const char* p = text.data();
    const char* end = p + text.size();
    auto number = [&](long& value, char after) {
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc() || next == end || *next != after)
            return false;
        p = next + 1;
        return true;
    };
    return number(block, '/') && number(blocks, ' ') && number(bytes, ' ');
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

const char* UnitPhase::name(Kind kind) {
    switch (kind) {
    case Kind::Probing:
        return "probing";
    case Kind::Loader:
        return "loader";
    case Kind::Loading:
        return "loading";
    case Kind::AwaitingPrompt:
        return "waiting for prompt";
    case Kind::Done:
        return "done";
    }
    return "";
}

std::string UnitPhase::text() const {
    if (kind_ == Kind::Loading)
        return "loading " + std::to_string(percent_) + " %";
    return name(kind_);
}

double UnitPhase::bytesPerSecond() const {
    if (lastBlockMs_ <= firstBlockMs_)
        return 0;
    return double(bytesAfterFirst_) * 1000.0 / double(lastBlockMs_ - firstBlockMs_);
}

void UnitPhase::take(std::string_view line) {
    // "2026-12-12T19:05:38.123Z EV what happened"
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.substr(space + 1, 3) != "EV ")
        return;
    const std::string_view what = line.substr(space + 4);
    if (startsWith(what, "run ended")) {
        kind_ = Kind::Done;
    } else if (startsWith(what, "script started") || startsWith(what, "load ended")) {
        kind_ = Kind::Loader;
    } else if (startsWith(what, "load started") || startsWith(what, "raw send started")) {
        kind_ = Kind::Loading;
        percent_ = 0;
        firstBlockMs_ = lastBlockMs_ = -1;
        bytesAfterFirst_ = 0;
    } else if (startsWith(what, "block ")) {
        const QDateTime at =
            QDateTime::fromString(QString::fromLatin1(line.data(), qsizetype(space)), Qt::ISODateWithMs);
        takeBlock(what.substr(6), at.isValid() ? at.toMSecsSinceEpoch() : -1);
    }
}

void UnitPhase::takeBlock(std::string_view detail, std::int64_t atMs) {
    long block = 0, blocks = 0, bytes = 0;
    if (!readBlock(detail, block, blocks, bytes) || block < 1 || blocks < 1)
        return;
    percent_ = int(std::min<long>(block, blocks) * 100 / blocks);
    kind_ = block >= blocks ? Kind::AwaitingPrompt : Kind::Loading;
    if (atMs < 0)
        return;
    if (firstBlockMs_ < 0) {
        firstBlockMs_ = lastBlockMs_ = atMs;
        return;
    }
    lastBlockMs_ = atMs;
    bytesAfterFirst_ += bytes;
}

} // namespace zarvex
