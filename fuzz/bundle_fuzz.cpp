// Feeds arbitrary bytes to the bundle reader as a bundle: checked from memory without a key
// and with the line's key required, then unpacked from a file into a private root. Any crash
// or sanitizer report is a fault; so is a refused bundle that leaves anything in the root, or
// a good one that leaves more than its own folder there.

#include "fuzz_files.h"
#include "release/bundle_reader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr const char* kBundleName = "bundle.zvb";
constexpr const char* kKeyName = "line";
constexpr const char* kFiles[] = {kBundleName, "line.key", "line.pub"};

zarvex::BundleRule& keyedRule() {
    static zarvex::BundleRule rule;
    return rule;
}

QString& unpackRoot() {
    static QString root;
    return root;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace zarvex;
    fuzz::makePrivateFolder("zarvex-bundle-fuzz", kFiles);
    const QDir folder(QString::fromStdString(fuzz::folders().path));
    writeKeyPair(folder.filePath(kKeyName));
    keyedRule().key = Ed25519Key::readPublic(folder.filePath("line.pub")).key;
    // The unpack root is a folder of its own, made and removed around each run.
    unpackRoot() = folder.filePath("root");
    if (!keyedRule().key)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zarvex;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const BundleRule& keyed = keyedRule();
    const BundleRule unkeyed;
    for (const BundleRule* rule : {&keyed, &unkeyed}) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        const BundleCheck check = checkBundle(buffer, *rule);
        if (!check.refusal && check.sha256.empty())
            std::abort();
    }

    fuzz::InFolder inside;
    fuzz::writeFile(kBundleName, data, size);
    QDir root(unpackRoot());
    if (!root.mkpath("."))
        std::abort();
    {
        const UnpackedBundle unpacked = unpackBundle(kBundleName, {}, unpackRoot());
        const QStringList left =
            root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        const qsizetype allowed = unpacked.good() ? 1 : 0;
        if (left.size() != allowed || QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() != 4)
            std::abort(); // something landed outside the private folder
    }
    if (!root.removeRecursively())
        std::abort();
    return 0;
}
