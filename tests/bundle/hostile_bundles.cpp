#include "hostile_bundles.h"

#include <QDir>
#include <QFileInfo>

namespace zarvex::test {

namespace {

std::vector<TarMember> with(std::vector<TarMember> members,
                            const std::function<void(std::vector<TarMember>&)>& edit) {
    edit(members);
    return members;
}

QByteArray retyped(const GoodParts& p, char typeFlag) {
    QByteArray tar = tarOf(p.members(p.manifest()));
    retype(tar, headerOffset(tar, "fw.bin"), typeFlag);
    return tar;
}

} // namespace

Ed25519Key TestKeys::make(const QString& name) {
    writeKeyPair(dir.filePath(name));
    return *Ed25519Key::readPrivate(dir.filePath(name + ".key")).key;
}

Ed25519Key TestKeys::publicLine() const {
    return *Ed25519Key::readPublic(publicFile("line")).key;
}

const TestKeys& testKeys() {
    static const TestKeys keys;
    return keys;
}

QByteArray signedBundle(const GoodParts& parts, Manifest m, const Ed25519Key& key) {
    m.signedBy = key.fingerprint();
    return tarOf(parts.members(m, key.sign(manifestJson(m))));
}

// Every file and folder under `path`, relative to it.
QStringList everythingUnder(const QString& path) {
    QStringList found;
    QDir dir(path);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        found << dir.relativeFilePath(info.filePath());
        if (info.isDir() && !info.isSymLink())
            for (const QString& inner : everythingUnder(info.filePath()))
                found << dir.relativeFilePath(info.filePath()) + "/" + inner;
    }
    return found;
}

const std::vector<HostileCase>& hostileCases() {
    static const std::vector<HostileCase> cases = {
        {"a flipped byte in the image",
         [](const GoodParts& p, const QString&) {
             GoodParts changed = p;
             changed.image.data[1000] = char(changed.image.data[1000] ^ 0x01);
             return tarOf(changed.members(p.manifest()));
         },
         BundleFault::HashMismatch},
        {"a member added",
         [](const GoodParts& p, const QString&) {
             return tarOf(
                 with(p.members(p.manifest()), [](auto& m) { m.push_back(TarMember("extra.bin", "x")); }));
         },
         BundleFault::UnlistedMember},
        {"a member removed",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()), [](auto& m) { m.pop_back(); }));
         },
         BundleFault::MissingFile},
        {"a ../ name",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()),
                               [](auto& m) { m.push_back(TarMember("../escaped.bin", "x")); }));
         },
         BundleFault::UnsafeName},
        {"a control character in a name",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()),
                               [](auto& m) { m.push_back(TarMember("fw\x1b[2J.bin", "x")); }));
         },
         BundleFault::UnsafeName},
        {"an absolute name",
         [](const GoodParts& p, const QString& sandbox) {
             const std::string target = QDir(sandbox).filePath("absolute.bin").toStdString();
             return tarOf(
                 with(p.members(p.manifest()), [&](auto& m) { m.push_back(TarMember(target, "x")); }));
         },
         BundleFault::UnsafeName},
        {"a symbolic link",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()),
                               [](auto& m) { m.push_back(symlinkMember("link.bin", "/etc/passwd")); }));
         },
         BundleFault::LinkMember},
        {"a hard link",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()),
                               [](auto& m) { m.push_back(hardlinkMember("again.bin", "fw.bin")); }));
         },
         BundleFault::LinkMember},
        {"a duplicate name",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()), [&](auto& m) { m.push_back(p.image); }));
         },
         BundleFault::DuplicateMember},
        {"a truncated archive",
         [](const GoodParts& p, const QString&) {
             const QByteArray tar = tarOf(p.members(p.manifest()));
             return tar.left(headerOffset(tar, "fw.bin") + 512 + 1500);
         },
         BundleFault::Truncated},
        {"a manifest that lies about a size",
         [](const GoodParts& p, const QString&) {
             Manifest m = p.manifest();
             m.files[2].size += 1;
             return tarOf(p.members(m));
         },
         BundleFault::SizeMismatch},
        {"unsigned where a signature is required",
         [](const GoodParts& p, const QString&) { return tarOf(p.members(p.manifest())); },
         BundleFault::SignatureMissing, true},
        {"signed by another key where a signature is required",
         [](const GoodParts& p, const QString&) { return signedBundle(p, p.manifest(), testKeys().other); },
         BundleFault::OtherKey, true},
        {"a manifest changed after it was signed",
         [](const GoodParts& p, const QString&) {
             Manifest m = p.manifest();
             m.signedBy = testKeys().line.fingerprint();
             const QByteArray signature = testKeys().line.sign(manifestJson(m));
             m.label = "line-7 1.3";
             return tarOf(p.members(m, signature));
         },
         BundleFault::SignatureWrong, true},
        {"a signature of the wrong length",
         [](const GoodParts& p, const QString&) {
             Manifest m = p.manifest();
             m.signedBy = testKeys().line.fingerprint();
             return tarOf(p.members(m, QByteArray(10, 'x')));
         },
         BundleFault::SignatureMalformed},
        {"a signature the manifest does not announce",
         [](const GoodParts& p, const QString&) {
             return tarOf(p.members(p.manifest(), testKeys().line.sign(manifestJson(p.manifest()))));
         },
         BundleFault::SignatureMalformed},
        {"a signing key named but no signature",
         [](const GoodParts& p, const QString&) {
             Manifest m = p.manifest();
             m.signedBy = testKeys().line.fingerprint();
             return tarOf(p.members(m));
         },
         BundleFault::SignatureMissing},
        {"a signature that is not second",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()),
                               [](auto& m) { m.push_back(TarMember(kSignatureName, QByteArray(64, 's'))); }));
         },
         BundleFault::SignatureMalformed},
        {"a second manifest",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()), [](auto& m) { m.push_back(m.front()); }));
         },
         BundleFault::DuplicateMember},
        {"the manifest not first",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()), [](auto& m) { std::swap(m[0], m[1]); }));
         },
         BundleFault::ManifestNotFirst},
        {"no manifest",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()), [](auto& m) { m.erase(m.begin()); }));
         },
         BundleFault::ManifestMissing},
        {"a manifest that is not JSON",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()), [](auto& m) { m[0].data = "{\"schema\": "; }));
         },
         BundleFault::ManifestMalformed},
        {"a manifest listing a ../ path",
         [](const GoodParts& p, const QString&) {
             Manifest m = p.manifest();
             m.files[2].path = "../fw.bin";
             return tarOf(p.members(m));
         },
         BundleFault::ManifestMalformed},
        {"a fifo", [](const GoodParts& p, const QString&) { return retyped(p, '6'); },
         BundleFault::FifoMember},
        {"a device", [](const GoodParts& p, const QString&) { return retyped(p, '3'); },
         BundleFault::DeviceMember},
        {"a folder entry with content", [](const GoodParts& p, const QString&) { return retyped(p, '5'); },
         BundleFault::FolderMember},
        {"an empty folder entry",
         [](const GoodParts& p, const QString&) {
             return tarOf(with(p.members(p.manifest()),
                               [](auto& m) { m.insert(m.begin() + 1, folderMember("images/")); }));
         },
         BundleFault::FolderMember},
        {"a damaged header",
         [](const GoodParts& p, const QString&) {
             QByteArray tar = tarOf(p.members(p.manifest()));
             tar[headerOffset(tar, "fw.bin") + 1] = 'X'; // the name no longer matches the checksum
             return tar;
         },
         BundleFault::CorruptHeader},
        {"a damaged first header",
         [](const GoodParts& p, const QString&) {
             QByteArray tar = tarOf(p.members(p.manifest()));
             tar[0] = 'M'; // "Manifest.json": still a tar by its magic, but the checksum fails
             return tar;
         },
         BundleFault::CorruptHeader},
        {"bytes after the end of the archive",
         [](const GoodParts& p, const QString&) {
             return tarOf(p.members(p.manifest())) + QByteArray(512, '\0') + QByteArray("_SC \"GO\"\r\n");
         },
         BundleFault::TrailingData},
    };
    return cases;
}

} // namespace zarvex::test
