/*
 * Maps each BundleFault to its printed id through a table kept in enum order. It also formats
 * member names for refusal messages, so that control bytes and very long names stay readable.
 */
#include "release/bundle_fault.h"

#include <array>
#include <cstdio>
#include <utility>

namespace zarvex {

namespace {

// Each entry must sit at the index of its enum value; the static_assert below fails the build if
// an entry is out of place.
constexpr std::array kIds{
    std::pair{BundleFault::Unreadable, "unreadable"},
    std::pair{BundleFault::CorruptHeader, "corrupt-header"},
    std::pair{BundleFault::Truncated, "truncated"},
    std::pair{BundleFault::ManifestMissing, "manifest-missing"},
    std::pair{BundleFault::ManifestNotFirst, "manifest-not-first"},
    std::pair{BundleFault::ManifestMalformed, "manifest-malformed"},
    std::pair{BundleFault::UnsafeName, "unsafe-name"},
    std::pair{BundleFault::DuplicateMember, "duplicate-member"},
    std::pair{BundleFault::LinkMember, "link-member"},
    std::pair{BundleFault::DeviceMember, "device-member"},
    std::pair{BundleFault::FifoMember, "fifo-member"},
    std::pair{BundleFault::FolderMember, "folder-member"},
    std::pair{BundleFault::UnlistedMember, "unlisted-member"},
    std::pair{BundleFault::MissingFile, "missing-file"},
    std::pair{BundleFault::SizeMismatch, "size-mismatch"},
    std::pair{BundleFault::HashMismatch, "hash-mismatch"},
    std::pair{BundleFault::SignatureMissing, "signature-missing"},
    std::pair{BundleFault::SignatureMalformed, "signature-malformed"},
    std::pair{BundleFault::SignatureWrong, "signature-wrong"},
    std::pair{BundleFault::OtherKey, "other-key"},
    std::pair{BundleFault::UnpackFailed, "unpack-failed"},
    std::pair{BundleFault::TrailingData, "trailing-data"},
};

// The table is in enum order, so a reason is its own index.
static_assert([] {
    for (std::size_t i = 0; i < kIds.size(); ++i)
        if (std::size_t(kIds[i].first) != i)
            return false;
    return true;
}());

} // namespace

std::string quotedName(std::string_view name) {
    constexpr std::size_t kShown = 200;
    std::string shown = "'";
    // Only the first 200 bytes are shown; bytes 0x80 and above pass through unchanged.
    for (const char c : name.substr(0, kShown)) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a shown \x09 can only mean a tab byte and never a name
        // that actually held those four characters.
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            char hex[8];
            // The five characters, such as \x1f, and the terminator fit in the eight-byte buffer.
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown + (name.size() > kShown ? "...'" : "'");
}

std::string_view bundleFaultId(BundleFault fault) {
    const auto index = std::size_t(fault);
    // A value outside the table, such as one cast from a stray integer, prints as "unknown"
    // instead of indexing past the end.
    return index < kIds.size() ? kIds[index].second : "unknown";
}

} // namespace zarvex
