#pragma once
// Tar archives made member by member for the tests, good and hostile: any name, any type,
// links, and a manifest computed over chosen members, so that one fault at a time can be
// put into an otherwise sound bundle. Byte edits reach what libarchive will not write.

#include "release/bundle_manifest.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarvex::test {

struct TarMember {
    TarMember(std::string name_, QByteArray data_ = {}) : name(std::move(name_)), data(std::move(data_)) {}

    std::string name;
    QByteArray data;
    unsigned type = 0100000; // AE_IFREG
    std::string link;        // a symbolic link's target
    std::string hardlink;    // a hard link's target
};

TarMember symlinkMember(const std::string& name, const std::string& target);
TarMember hardlinkMember(const std::string& name, const std::string& target);
TarMember folderMember(const std::string& name);

// An uncompressed POSIX tar of `members` in order.
QByteArray tarOf(const std::vector<TarMember>& members);

// The manifest entry of a member, as create would write it.
ManifestFile listed(const TarMember& member);

// The offset of the header of the member `name` in `tar`; -1 when there is none.
qsizetype headerOffset(const QByteArray& tar, const std::string& name);
// Sets the type flag of the header at `offset` and mends its checksum.
void retype(QByteArray& tar, qsizetype offset, char typeFlag);

// A small good bundle: load.sld naming fw.bin, a settings file, the image.
struct GoodParts {
    TarMember script{"load.sld", "_TC \"^M\"\n_LF fw.bin\n_LA 8000\n_LV 1.0\n_LD\n"};
    TarMember settings{"LoaderDefault.ini", "ComPort=COM1\n"};
    TarMember image{"fw.bin", {}};
    GoodParts();

    Manifest manifest() const;
    // manifest.json, the optional signature, then the three files.
    std::vector<TarMember> members(const Manifest& manifest,
                                   const std::optional<QByteArray>& signature = {}) const;
};

} // namespace zarvex::test
