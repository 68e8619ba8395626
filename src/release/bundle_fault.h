#pragma once
// Why a bundle is refused: a reason a program can test, and a message that names the first
// fault for a person. Ids are published (`zarvex bundle verify` prints them): never rename
// one; add new reasons at the end of the table in bundle_fault.cpp.

#include <string>
#include <string_view>

namespace zarvex {

enum class BundleFault {
    Unreadable,         // the bundle file cannot be opened or read
    CorruptHeader,      // not a tar archive, or a header that does not check
    Truncated,          // the archive ends in the middle of a member
    ManifestMissing,    // no manifest.json at all
    ManifestNotFirst,   // manifest.json is not the first member
    ManifestMalformed,  // manifest.json is not a manifest this program reads
    UnsafeName,         // an absolute name, a ".." or an empty part, a control character
    DuplicateMember,    // a name that repeats
    LinkMember,         // a symbolic or a hard link
    DeviceMember,       // a character or block device, a socket, or any other special file
    FifoMember,         // a named pipe
    FolderMember,       // a folder entry: a bundle holds files, their folders come from their paths
    UnlistedMember,     // a member the manifest does not list
    MissingFile,        // a file of the manifest that the archive does not hold
    SizeMismatch,       // a member whose size differs from the manifest's
    HashMismatch,       // a member whose SHA-256 differs from the manifest's
    SignatureMissing,   // unsigned while a signature is required, or signed_by without manifest.sig
    SignatureMalformed, // manifest.sig is not 64 bytes, not second, or not announced by signed_by
    SignatureWrong,     // manifest.sig does not verify against the key
    OtherKey,           // signed by another key than the one required
    UnpackFailed,       // the private folder could not be written
    TrailingData,       // bytes other than zeros after the archive's end
};

// "unreadable", "corrupt-header", ...
std::string_view bundleFaultId(BundleFault fault);

// A member name as messages show it: in quotes, control characters and '\\' as \\xNN, a
// very long name cut short.
std::string quotedName(std::string_view name);

struct BundleRefusal {
    BundleFault fault;
    std::string message;
};

} // namespace zarvex
