// `zarvex bundle` as a program: create checks the script first and writes a bundle that tar
// lists; keygen writes a key pair once; verify exits 0 for a good bundle and 5 for each
// hostile one; a command line that is not understood is 2.

#include "hostile_bundles.h"
#include "support/run_folder.h"
#include "support/unit_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// What a finished program left behind. exitCode stays -1 and both texts stay empty when the
// process did not end within kProcessPatienceMs or did not exit normally, so a hang or a crash can
// never pass as exit 0.
struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts program with args in folder and waits for it to end. Both streams are read only
// afterwards and decoded as UTF-8, so out and err hold everything the program wrote.
Ran run(const QString& program, const QString& folder, const QStringList& args) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, args);
    Ran r;
    if (!process.waitForFinished(kProcessPatienceMs) || process.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = process.exitCode();
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

// Puts the bundle subcommand in front of args, so {"verify", "x.zvb"} runs `zarvex bundle verify
// x.zvb` with the program named by the ZARVEX_PATH macro.
Ran zarvex(const QString& folder, const QStringList& args) {
    return run(ZARVEX_PATH, folder, QStringList{"bundle"} + args);
}

// Each test gets a fresh RunFolder and passes every path relative to it, because the folder is the
// working directory of each program it starts.
class BundleCommand : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(folder_.path("")).mkpath("images");
        folder_.writeImage("images/fw.bin", 3000);
        // The same script without the _LV line is the raw.sld of the check test, where that
        // omission is a warning.
        folder_.write("load.sld", "_TC \"^M\"\n_LF images/fw.bin\n_LA 8000\n_LV DATE\n_LD\n");
        folder_.write("LoaderDefault.ini", "ComPort=COM1\n");
    }
    // path("") is the folder itself, used as the working directory.
    QString path(const QString& name) const { return folder_.path(name); }

    RunFolder folder_;
};

// tar -tf lists members in archive order, so the exact string pins the order manifest, script,
// settings, image. The four lines of -tvf show there is no fifth entry, such as a separate images/
// folder member.
TEST_F(BundleCommand, CreateWritesABundleThatTarListsAndVerifyAccepts) {
    const Ran created = zarvex(path(""), {"create", "load.sld", "-o", "release.zvb", "--settings",
                                          "LoaderDefault.ini", "--label", "line-7 1.2"});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();

    const Ran listed = run("tar", path(""), {"-tf", "release.zvb"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, "manifest.json\nload.sld\nLoaderDefault.ini\nimages/fw.bin\n");
    const Ran verbose = run("tar", path(""), {"-tvf", "release.zvb"});
    EXPECT_EQ(verbose.exitCode, 0);
    EXPECT_EQ(verbose.out.count('\n'), 4);

    EXPECT_EQ(zarvex(path(""), {"verify", "release.zvb"}).exitCode, 0);
}

// Exit 1 is for a request that was understood but cannot be released. Exit 2 is for the command
// line itself: a named file that is not there, no action, an unknown action, or an option of
// another action. No row may leave release.zvb behind, not even half-written.
TEST_F(BundleCommand, CreateRefusesWhatCannotBeReleased) {
    folder_.write("broken.sld", "_LF gone.bin\n_LD\n");
    QDir(path("")).mkpath("sub");
    folder_.write("sub/outside.sld", "_LF ../images/fw.bin\n_LD\n");
    struct Row {
        const char* name;
        QStringList args;
        int exitCode;
    };
    const std::vector<Row> rows = {
        {"a script with errors", {"create", "broken.sld", "-o", "release.zvb"}, 1},
        {"an image outside the script's folder", {"create", "sub/outside.sld", "-o", "release.zvb"}, 1},
        {"the bundle over its own script", {"create", "load.sld", "-o", "load.sld"}, 1},
        {"a script that is not there", {"create", "none.sld", "-o", "release.zvb"}, 2},
        {"a signing key that is not there",
         {"create", "load.sld", "-o", "release.zvb", "--sign", "none.key"},
         2},
        {"no output", {"create", "load.sld"}, 2},
        {"no action", {}, 2},
        {"an unknown action", {"unpack", "release.zvb"}, 2},
        {"an option of another action", {"verify", "release.zvb", "--label", "x"}, 2},
        {"a bundle that is not there", {"verify", "none.zvb"}, 2},
    };
    // release.zvb is checked after every row, because no row may create it and a leftover would
    // also mislead the rows after it.
    for (const Row& row : rows) {
        const Ran r = zarvex(path(""), row.args);
        EXPECT_EQ(r.exitCode, row.exitCode) << row.name << "\n" << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(path("release.zvb"))) << row.name;
    }
    // The row that names load.sld as its output must not have touched it: the script still begins
    // with its _TC line.
    QFile script(path("load.sld"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_TRUE(script.readAll().startsWith("_TC"));
}

// zarvex check given a bundle checks it as a run takes it: whole first, then the script
// inside with the bundle's settings; findings name members as BUNDLE(MEMBER).
TEST_F(BundleCommand, CheckReadsTheScriptInsideABundle) {
    // No _LV: a raw send, a warning that lets the bundle be made; the one-line settings file
    // has a warning of its own.
    folder_.write("raw.sld", "_TC \"^M\"\n_LF images/fw.bin\n_LA 8000\n_LD\n");
    // raw.zvb carries the settings file but no label; creation must succeed despite the script's
    // warning.
    ASSERT_EQ(
        zarvex(path(""), {"create", "raw.sld", "-o", "raw.zvb", "--settings", "LoaderDefault.ini"}).exitCode,
        0);
    // `zarvex check` is a subcommand of its own, so this goes through run rather than the zarvex
    // helper, which would add "bundle".
    const auto check = [&](const QStringList& args) {
        return run(ZARVEX_PATH, path(""), QStringList{"check"} + args);
    };

    const Ran text = check({"raw.zvb"});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.err.contains("raw.zvb(LoaderDefault.ini): the settings as read:"))
        << text.err.toStdString();
    EXPECT_TRUE(text.err.contains("raw.zvb(raw.sld):4:1: warning: ")) << text.err.toStdString();
    EXPECT_TRUE(text.err.endsWith("zarvex check: 0 errors, 2 warnings\n")) << text.err.toStdString();
    // Findings must name members as BUNDLE(MEMBER), never by their unpacked path. The probe looks
    // for /tmp, so it only bites where the private folder is made under it.
    EXPECT_FALSE(text.err.contains("/tmp")) << "the private folder shows: " << text.err.toStdString();
    EXPECT_EQ(check({"raw.zvb", "--strict"}).exitCode, 1);

    // A byte changed in the image: the bundle is refused, as a run would refuse it.
    QFile bundle(path("raw.zvb"));
    ASSERT_TRUE(bundle.open(QIODevice::ReadWrite));
    QByteArray bytes = bundle.readAll();
    // The last occurrence of the name is the image's own tar header, since the image is the last
    // member and the manifest and script mention the name earlier. The name field opens the
    // header, so adding 512 skips the header to the first data byte; a header at 2048 puts the
    // flip at 2560.
    const qsizetype image = bytes.lastIndexOf(QByteArray("images/fw.bin")) + 512;
    // Flipping the lowest bit keeps the length, so the archive still parses and only the image's
    // content disagrees with the manifest.
    bytes[image] = char(bytes[image] ^ 0x01);
    // Writing from offset 0 with the same length replaces the bundle in place.
    ASSERT_TRUE(bundle.seek(0) && bundle.write(bytes) == bytes.size());
    bundle.close();
    const Ran refused = check({"raw.zvb"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.startsWith("raw.zvb: error: ")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("[bundle-refused]")) << refused.err.toStdString();
}

// keygen NAME writes NAME.key and NAME.pub beside the script and prints a 64-character
// fingerprint. A second keygen with a name already used exits 1, and the second pair, other,
// serves as the wrong key.
TEST_F(BundleCommand, KeygenSignAndVerifyRoundTrip) {
    const Ran made = zarvex(path(""), {"keygen", "line"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QString fingerprint = made.out.trimmed();
    EXPECT_EQ(fingerprint.size(), 64);
    EXPECT_EQ(zarvex(path(""), {"keygen", "line"}).exitCode, 1);
    ASSERT_EQ(zarvex(path(""), {"keygen", "other"}).exitCode, 0);

    ASSERT_EQ(zarvex(path(""), {"create", "load.sld", "-o", "signed.zvb", "--sign", "line.key"}).exitCode, 0);
    ASSERT_EQ(zarvex(path(""), {"create", "load.sld", "-o", "unsigned.zvb"}).exitCode, 0);
    const Ran listed = run("tar", path(""), {"-tf", "signed.zvb"});
    // In a signed bundle, manifest.sig comes right after manifest.json, before the files.
    EXPECT_TRUE(listed.out.startsWith("manifest.json\nmanifest.sig\n")) << listed.out.toStdString();

    const Ran verified = zarvex(path(""), {"verify", "signed.zvb", "--key", "line.pub"});
    EXPECT_EQ(verified.exitCode, 0) << verified.err.toStdString();
    EXPECT_TRUE(verified.out.contains(fingerprint));
    // Without --key the signature is not checked at all, so a signed bundle verifies as 0.
    EXPECT_EQ(zarvex(path(""), {"verify", "signed.zvb"}).exitCode, 0)
        << "no key given: nothing to verify against";
    // A key that did not sign the bundle, or a key given for an unsigned bundle, is exit 5. A
    // private key file given as --key is a usage error, exit 2.
    EXPECT_EQ(zarvex(path(""), {"verify", "signed.zvb", "--key", "other.pub"}).exitCode, 5);
    EXPECT_EQ(zarvex(path(""), {"verify", "unsigned.zvb", "--key", "line.pub"}).exitCode, 5);
    EXPECT_EQ(zarvex(path(""), {"verify", "signed.zvb", "--key", "line.key"}).exitCode, 2)
        << "a private key file";
}

// Each hostile case is written into a fresh folder, whose path is also handed to the case's
// builder. Cases marked requireLineKey get the line public key, since their fault only shows once
// a key is given. The fault's id must appear in brackets on stderr, and stdout must stay empty.
TEST(BundleVerify, EveryHostileBundleIsRefusedWithExit5) {
    const GoodParts parts;
    for (const HostileCase& c : hostileCases()) {
        RunFolder folder;
        folder.write("release.zvb", c.bundle(parts, folder.path("")));
        QStringList args{"verify", "release.zvb"};
        if (c.requireLineKey)
            args << "--key" << testKeys().publicFile("line");
        const Ran r = zarvex(folder.path(""), args);
        EXPECT_EQ(r.exitCode, 5) << c.name << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString("[%1]").arg(QString::fromUtf8(bundleFaultId(c.fault).data()))))
            << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.name;
    }
}

} // namespace
