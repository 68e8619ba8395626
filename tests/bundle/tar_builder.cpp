#include "tar_builder.h"

#include <QCryptographicHash>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>

namespace zarvex::test {

namespace {

constexpr qsizetype kBlock = 512;
constexpr qsizetype kChecksumOffset = 148;
constexpr qsizetype kTypeOffset = 156;

la_ssize_t appendTo(archive*, void* client, const void* buffer, size_t length) {
    static_cast<QByteArray*>(client)->append(static_cast<const char*>(buffer), qsizetype(length));
    return la_ssize_t(length);
}

} // namespace

TarMember symlinkMember(const std::string& name, const std::string& target) {
    TarMember member(name);
    member.type = 0120000;
    member.link = target;
    return member;
}

TarMember hardlinkMember(const std::string& name, const std::string& target) {
    TarMember member(name);
    member.hardlink = target;
    return member;
}

TarMember folderMember(const std::string& name) {
    TarMember member(name);
    member.type = 040000;
    return member;
}

QByteArray tarOf(const std::vector<TarMember>& members) {
    QByteArray out;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_none(a);
    archive_write_open(a, &out, nullptr, appendTo, nullptr);
    for (const TarMember& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_mtime(e, 1767225600, 0);
        if (!m.link.empty())
            archive_entry_set_symlink(e, m.link.c_str());
        if (!m.hardlink.empty())
            archive_entry_set_hardlink(e, m.hardlink.c_str());
        archive_entry_set_size(e, m.data.size());
        archive_write_header(a, e);
        if (!m.data.isEmpty())
            archive_write_data(a, m.data.constData(), std::size_t(m.data.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

ManifestFile listed(const TarMember& member) {
    return {member.name, member.data.size(),
            QCryptographicHash::hash(member.data, QCryptographicHash::Sha256).toHex().toStdString(),
            "2026-01-01T00:00:00Z"};
}

qsizetype headerOffset(const QByteArray& tar, const std::string& name) {
    for (qsizetype at = 0; at + kBlock <= tar.size(); at += kBlock)
        if (std::strncmp(tar.constData() + at, name.c_str(), 100) == 0 && tar.mid(at + 257, 5) == "ustar")
            return at;
    return -1;
}

void retype(QByteArray& tar, qsizetype offset, char typeFlag) {
    tar[offset + kTypeOffset] = typeFlag;
    std::memset(tar.data() + offset + kChecksumOffset, ' ', 8);
    unsigned sum = 0;
    for (qsizetype i = 0; i < kBlock; ++i)
        sum += static_cast<unsigned char>(tar[offset + i]);
    char field[8];
    std::snprintf(field, sizeof field, "%06o", sum);
    std::memcpy(tar.data() + offset + kChecksumOffset, field, 7); // six digits and a NUL
}

GoodParts::GoodParts() {
    image.data.resize(3000);
    for (qsizetype i = 0; i < image.data.size(); ++i)
        image.data[i] = char((i * 37 + 11) & 0xFF);
}

Manifest GoodParts::manifest() const {
    Manifest m;
    m.label = "line-7 1.2";
    m.createdAt = "2026-01-01T00:00:00.000Z";
    m.zarvexVersion = "2.06";
    m.script = script.name;
    m.settings = settings.name;
    m.files = {listed(script), listed(settings), listed(image)};
    return m;
}

std::vector<TarMember> GoodParts::members(const Manifest& manifest,
                                          const std::optional<QByteArray>& signature) const {
    std::vector<TarMember> all{TarMember(kManifestName, manifestJson(manifest))};
    if (signature)
        all.push_back(TarMember(kSignatureName, *signature));
    all.insert(all.end(), {script, settings, image});
    return all;
}

} // namespace zarvex::test
