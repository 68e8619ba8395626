// Writing bundles: the member order a reader relies on, a manifest that matches the files
// (times included) and verifies with the signing key, and a write that fails leaving the
// old file as it was.

#include "release/bundle_reader.h"
#include "release/bundle_writer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

using namespace zarvex;

namespace {

// Each test gets a temporary folder with a script, a settings file, a 2000-byte image under img/
// with a set modification time, and a key pair written by writeKeyPair as line.key and line.pub.
class BundleWriter : public ::testing::Test {
protected:
    void SetUp() override {
        write("load.sld", "_LF img/fw.bin\n_LD\n");
        write("LoaderDefault.ini", "ComPort=COM1\n");
        QDir(dir_.path()).mkpath("img");
        write("img/fw.bin", QByteArray(2000, 'f'));
        QFile image(path("img/fw.bin"));
        image.open(QIODevice::ReadWrite);
        image.setFileTime(QDateTime::fromString("2025-03-04T05:06:07Z", Qt::ISODate),
                          QFileDevice::FileModificationTime);
        writeKeyPair(path("line"));
    }

    QString path(const QString& name) const { return dir_.filePath(name); }
    // The QFile closes when it goes out of scope, so the bytes are on disk when write returns.
    void write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    // Each BundleSource pairs a file on disk with its member name inside the bundle. createdAt and
    // zarvexVersion are given in the spec itself.
    BundleSpec spec() const {
        BundleSpec s;
        s.script = {path("load.sld"), "load.sld"};
        s.settings = BundleSource{path("LoaderDefault.ini"), "LoaderDefault.ini"};
        s.images = {{path("img/fw.bin"), "img/fw.bin"}};
        s.label = "line-7 1.2";
        s.createdAt = "2026-01-01T00:00:00.000Z";
        s.zarvexVersion = "2.06";
        return s;
    }

    QTemporaryDir dir_;
};

// Lists member names in archive order as libarchive reads them, with 10240 as its block size. The
// loop ends at the first header that is not ARCHIVE_OK, end of archive included.
std::vector<std::string> memberNames(const QString& file) {
    std::vector<std::string> names;
    archive* a = archive_read_new();
    archive_read_support_format_tar(a);
    archive_read_open_filename(a, QFile::encodeName(file).constData(), 10240);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK)
        names.push_back(archive_entry_pathname(entry));
    archive_read_free(a);
    return names;
}

// The expected order is manifest.json, manifest.sig, script, settings, images. The bundle is then
// read back with the matching public key. The manifest records the image's modification time in
// UTC to the second, and its size as 2000.
TEST_F(BundleWriter, SignedBundleInTheOrderAReaderNeeds) {
    BundleSpec s = spec();
    s.signingKey = Ed25519Key::readPrivate(path("line.key")).key;
    const BundleWritten written = writeBundle(s, path("release.zvb"));
    ASSERT_TRUE(written.error.empty()) << written.error;
    EXPECT_EQ(memberNames(path("release.zvb")),
              (std::vector<std::string>{"manifest.json", "manifest.sig", "load.sld", "LoaderDefault.ini",
                                        "img/fw.bin"}));

    BundleRule rule;
    rule.key = Ed25519Key::readPublic(path("line.pub")).key;
    QFile file(path("release.zvb"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const BundleCheck check = checkBundle(file, rule);
    ASSERT_FALSE(check.refusal) << check.refusal->message;
    EXPECT_TRUE(check.signatureVerified);
    EXPECT_EQ(check.manifest.label, "line-7 1.2");
    EXPECT_EQ(check.manifest.settings, "LoaderDefault.ini");
    ASSERT_NE(check.manifest.file("img/fw.bin"), nullptr);
    EXPECT_EQ(check.manifest.file("img/fw.bin")->mtime, "2025-03-04T05:06:07Z");
    EXPECT_EQ(check.manifest.file("img/fw.bin")->size, 2000);
}

// The target first holds other text. Each spec is refused, with a non-empty error, and the old
// text must still be there byte for byte, so no failed write leaves a partial bundle. The edits
// are captureless lambdas, which convert to the plain function pointer in Case.
TEST_F(BundleWriter, RefusedSpecsLeaveTheOldFileAsItWas) {
    write("release.zvb", "the release before");
    struct Case {
        const char* name;
        void (*edit)(BundleSpec&, const QString& folder);
    };
    const std::vector<Case> cases = {
        {"a name that leaves the folder",
         [](BundleSpec& s, const QString&) { s.images[0].name = "../fw.bin"; }},
        {"an absolute name", [](BundleSpec& s, const QString&) { s.images[0].name = "/fw.bin"; }},
        {"a name twice", [](BundleSpec& s, const QString&) { s.images.push_back(s.images[0]); }},
        {"a file that is not there",
         [](BundleSpec& s, const QString& folder) { s.images[0].file = QDir(folder).filePath("gone.bin"); }},
        {"a folder for a file", [](BundleSpec& s, const QString& folder) { s.images[0].file = folder; }},
    };
    for (const Case& c : cases) {
        BundleSpec s = spec();
        c.edit(s, dir_.path());
        EXPECT_FALSE(writeBundle(s, path("release.zvb")).error.empty()) << c.name;
        QFile old(path("release.zvb"));
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "the release before") << c.name;
    }
}

} // namespace
