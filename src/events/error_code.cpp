/*
 * Maps each ErrorCode to its published text id and back through one table. The rows follow the
 * enum, which a compile-time check enforces, so errorCodeId indexes the table directly while
 * errorCodeFromId searches it; kCodes is derived from the same table for allErrorCodes.
 */
#include "events/error_code.h"

#include <array>
#include <utility>

namespace zarvex {

namespace {

// A new code needs its row here at the same position as in the enum, or the static_assert below
// fails the build.
constexpr std::array kIds{
    std::pair{ErrorCode::Usage, "usage"},
    std::pair{ErrorCode::UnreadableScript, "unreadable-script"},
    std::pair{ErrorCode::NoUnit, "no-unit"},
    std::pair{ErrorCode::PortBusy, "port-busy"},
    std::pair{ErrorCode::NotInLoaderMode, "not-in-loader-mode"},
    std::pair{ErrorCode::NoPromptBeforeUpload, "no-prompt-before-upload"},
    std::pair{ErrorCode::NoResponse, "no-response"},
    std::pair{ErrorCode::ImageUnreadable, "image-unreadable"},
    std::pair{ErrorCode::ImageChanged, "image-changed"},
    std::pair{ErrorCode::UploadCancelled, "upload-cancelled"},
    std::pair{ErrorCode::NoPromptAfterUpload, "no-prompt-after-upload"},
    std::pair{ErrorCode::LinkLost, "link-lost"},
    std::pair{ErrorCode::EthernetStalled, "ethernet-stalled"},
    std::pair{ErrorCode::ScriptTooLong, "script-too-long"},
    std::pair{ErrorCode::LineTooLong, "line-too-long"},
    std::pair{ErrorCode::Interrupted, "interrupted"},
    std::pair{ErrorCode::NotRecorded, "not-recorded"},
    std::pair{ErrorCode::ValueTooLong, "value-too-long"},
    std::pair{ErrorCode::HeaderTooLong, "header-too-long"},
    std::pair{ErrorCode::ScriptStopped, "script-stopped"},
    std::pair{ErrorCode::BaudRefused, "baud-refused"},
    std::pair{ErrorCode::SerialStalled, "serial-stalled"},
    std::pair{ErrorCode::CommandTimeout, "command-timeout"},
    std::pair{ErrorCode::BadArgument, "bad-argument"},
    std::pair{ErrorCode::ImageTooLarge, "image-too-large"},
    std::pair{ErrorCode::BundleRefused, "bundle-refused"},
    std::pair{ErrorCode::CheckFailed, "check-failed"},
    std::pair{ErrorCode::UnexpectedLoadCount, "unexpected-load-count"},
    std::pair{ErrorCode::UnitIdMissing, "unit-id-missing"},
    std::pair{ErrorCode::ProcessDied, "process-died"},
    std::pair{ErrorCode::PoolEmpty, "pool-empty"},
    std::pair{ErrorCode::PoolUnavailable, "pool-unavailable"},
};

// Built at compile time from the table's first column, so allErrorCodes cannot drift from the
// table.
constexpr std::array<ErrorCode, kIds.size()> codes() {
    std::array<ErrorCode, kIds.size()> all{};
    for (std::size_t i = 0; i < kIds.size(); ++i)
        all[i] = kIds[i].first;
    return all;
}

constexpr auto kCodes = codes();

// The table is in enum order, so a code is its own index.
static_assert([] {
    for (std::size_t i = 0; i < kIds.size(); ++i)
        if (std::size_t(kIds[i].first) != i)
            return false;
    return true;
}());

} // namespace

std::string_view errorCodeId(ErrorCode code) {
    const auto index = std::size_t(code);
    // A value outside the enum's range, such as one cast from an int past the last code, reads as
    // "unknown" rather than indexing past the table.
    return index < kIds.size() ? kIds[index].second : "unknown";
}

std::optional<ErrorCode> errorCodeFromId(std::string_view id) {
    // A linear search over every row; the match is exact and case-sensitive, so "Usage" gives
    // nullopt.
    for (const auto& [code, text] : kIds)
        if (id == text)
            return code;
    return std::nullopt;
}

std::span<const ErrorCode> allErrorCodes() {
    // The span points into a static array, so it stays valid for the whole program.
    return kCodes;
}

} // namespace zarvex
