// `zarvex run` and `zarvex station` with a bundle against zarvex-unit over TCP: every hostile
// bundle is refused with exit 5 before the unit sees a single byte, writing nothing outside
// the private folder; a good one runs from its private folder, with the image intact at the
// unit and the bundle in the record, whatever lies beside it.

#include "hostile_bundles.h"
#include "support/run_folder.h"
#include "support/unit_process.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Only the exit code and stderr are kept. exitCode stays -1 when the process hangs past
// kProcessPatienceMs or crashes.
struct Ran {
    int exitCode = -1;
    QString err;
};

// zarvex with `args` in `folder`, its private folders made under `tmp`.
Ran zarvex(const QString& folder, const QStringList& args, const QString& tmp) {
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every other variable of the test's own environment passes through unchanged.
    env.insert("TMPDIR", tmp);
    process.setProcessEnvironment(env);
    process.start(ZARVEX_PATH, args);
    Ran r;
    if (!process.waitForFinished(kProcessPatienceMs) || process.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = process.exitCode();
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

// The unit's address as zarvex takes it, with where() supplying the part after the colon; the unit
// is started with --tcp 0.
QString tcp(const UnitProcess& unit) {
    return "tcp://127.0.0.1:" + QString::fromStdString(unit.where());
}

// The demo's settings with another load word: position 24.
QByteArray settingsWithLoadWord(const QByteArray& word) {
    // The demo file is read from the source tree. If it cannot be opened, the result is empty and
    // the written settings file is empty too. replace changes every occurrence, and RunMode is
    // switched to MANUAL as well.
    QFile demo(QStringLiteral(ZARVEX_SOURCE_DIR) + "/demo/LoaderDefault.ini");
    if (!demo.open(QIODevice::ReadOnly))
        return {};
    return demo.readAll()
        .replace("LoadWord=LF", "LoadWord=" + word)
        .replace("RunMode=AUTOMATIC", "RunMode=MANUAL");
}

// One unit serves all cases, so its connect and line events are checked after the loop; any case
// that reached it would show. Even a refusal writes result.json, with result refused, exit 5, no
// bundle and no loads. The folder must hold just three entries, so tmp is empty again and nothing
// was unpacked beside the bundle.
TEST(BundleRun, HostileBundlesAreRefusedBeforeAnyByteReachesTheUnit) {
    UnitProcess unit({"--tcp", "0", "--loader-mode"});
    ASSERT_TRUE(unit.started());
    const GoodParts parts;
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        RunFolder folder;
        QDir(folder.path("")).mkpath("tmp");
        folder.write("release.zvb", c.bundle(parts, folder.path("")));
        QStringList args{"run",        "release.zvb", "-p",     tcp(unit),    "-q",
                         "--progress", "none",        "--json", "result.json"};
        if (c.requireLineKey)
            args << "--require-signature" << testKeys().publicFile("line");
        const Ran r = zarvex(folder.path(""), args, folder.path("tmp"));
        EXPECT_EQ(r.exitCode, 5) << r.err.toStdString();
        const QJsonObject record = readJson(folder.path("result.json"));
        EXPECT_EQ(record.value("result").toString(), "refused");
        EXPECT_EQ(record.value("exit_code").toInt(), 5);
        EXPECT_EQ(record.value("error_code").toString(), "bundle-refused");
        EXPECT_TRUE(record.value("bundle").isNull());
        EXPECT_TRUE(record.value("loads").toArray().isEmpty());
        EXPECT_EQ(everythingUnder(folder.path("")), QStringList({"release.zvb", "result.json", "tmp"}));
    }
    EXPECT_TRUE(unit.events("connect").empty());
    EXPECT_TRUE(unit.events("line").empty());
}

// The bundle is made signed from release/, with settings whose load word is LX. Then release/ is
// deleted and LoaderDefault.ini with load word QQ is written in the working folder. A run that
// read anything beside the bundle would lose the image or send the wrong header.
class GoodBundle : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(folder_.path("")).mkpath("release");
        QDir(folder_.path("")).mkpath("tmp");
        image_ = folder_.writeImage("release/fw.bin", 6000);
        QFile image(folder_.path("release/fw.bin"));
        image.open(QIODevice::ReadWrite);
        // The image gets the time released_, so the _LV DATE stamp can be compared with it after
        // the file itself is gone.
        image.setFileTime(released_, QFileDevice::FileModificationTime);
        image.close();
        folder_.write("release/load.sld", "_TC \"^M\"\n_LF fw.bin\n_LA 8000\n_LV DATE\n_LD\n");
        folder_.write("release/line.ini", settingsWithLoadWord("LX"));
        // Writes line.key and line.pub in the working folder; the create below signs with
        // line.key.
        ASSERT_EQ(zarvex(folder_.path(""), {"bundle", "keygen", "line"}, tmp()).exitCode, 0);
        const Ran created = zarvex(folder_.path(""),
                                   {"bundle", "create", "release/load.sld", "-o", "fw-1.0.zvb", "--settings",
                                    "release/line.ini", "--label", "fw 1.0", "--sign", "line.key"},
                                   tmp());
        ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
        // Nothing beside the bundle plays a part: the released files are gone, and the
        // current folder's settings would make every load header wrong.
        ASSERT_TRUE(QDir(folder_.path("release")).removeRecursively());
        folder_.write("LoaderDefault.ini", settingsWithLoadWord("QQ"));
    }
    QString tmp() const { return folder_.path("tmp"); }

    RunFolder folder_;
    QByteArray image_;
    const QDateTime released_ = QDateTime::fromString("2025-03-04T05:06:08Z", Qt::ISODate);
};

// The unit only accepts load word LX, the one in the bundle's own settings. Its verdict ok shows
// the image arrived intact. The record names the bundle by its absolute path and its file's
// sha256, and carries the label, the signature state and the 64-character key fingerprint.
TEST_F(GoodBundle, RunsFromItsPrivateFolderWithTheImageIntactAndTheBundleRecorded) {
    UnitProcess unit({"--tcp", "0", "--load-word", "LX", "--loader-mode"});
    ASSERT_TRUE(unit.started());
    const Ran r = zarvex(folder_.path(""),
                         {"run", "fw-1.0.zvb", "-p", tcp(unit), "-q", "--progress", "none", "--json",
                          "result.json", "--require-signature", "line.pub"},
                         tmp());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    ASSERT_TRUE(unit.waitForEvents("image", 1));
    const QJsonObject got = unit.events("image")[0];
    EXPECT_EQ(got.value("verdict").toString(), "ok");
    const QJsonObject record = readJson(folder_.path("result.json"));
    EXPECT_TRUE(record.value("error_code").isNull());
    const QJsonObject bundle = record.value("bundle").toObject();
    QFile file(folder_.path("fw-1.0.zvb"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(bundle.value("path").toString(), QFileInfo(file).absoluteFilePath());
    EXPECT_EQ(bundle.value("sha256").toString(),
              QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(bundle.value("label").toString(), "fw 1.0");
    EXPECT_TRUE(bundle.value("signed").toBool());
    EXPECT_TRUE(bundle.value("signature_verified").toBool());
    EXPECT_EQ(bundle.value("key_fingerprint").toString().size(), 64);

    const QJsonObject load = record.value("loads").toArray().at(0).toObject();
    EXPECT_EQ(load.value("sha256").toString(),
              QCryptographicHash::hash(image_, QCryptographicHash::Sha256).toHex());
    // LX comes from the bundle's line.ini and 8000 from _LA; 6000 matches the size given to
    // writeImage.
    EXPECT_TRUE(load.value("header").toString().startsWith("LX 8000 6000 ")) << "the bundle's settings";
    EXPECT_EQ(load.value("version").toString(), released_.toLocalTime().toString("M/d/yyyy_H:mm:ss"))
        << "_LV DATE stamps the released file's time";
    // TMPDIR points at tmp, so an empty tmp shows the private folder was removed.
    EXPECT_TRUE(QDir(tmp()).isEmpty()) << "the private folder is removed at the end";
}

// This unit expects QQ, so its verdict ok shows the --settings file replaced the bundle's own
// line.ini.
TEST_F(GoodBundle, SettingsOptionWinsOverTheBundles) {
    UnitProcess unit({"--tcp", "0", "--load-word", "QQ", "--loader-mode"});
    ASSERT_TRUE(unit.started());
    const Ran r = zarvex(
        folder_.path(""),
        {"run", "fw-1.0.zvb", "-p", tcp(unit), "-q", "--progress", "none", "--settings", "LoaderDefault.ini"},
        tmp());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_TRUE(unit.waitForEvents("image", 1));
    EXPECT_EQ(unit.events("image")[0].value("verdict").toString(), "ok");
}

// A bundle signed by another key, or a plain script, is refused with 5 when a signature is
// required. A key file that is not there is a usage error, 2. None of the three may connect to the
// unit.
TEST_F(GoodBundle, ARequiredSignatureRefusesAPlainScriptAndAnotherKey) {
    ASSERT_EQ(zarvex(folder_.path(""), {"bundle", "keygen", "other"}, tmp()).exitCode, 0);
    folder_.write("plain.sld", "_TC \"^M\"\n");
    UnitProcess unit({"--tcp", "0"});
    ASSERT_TRUE(unit.started());
    const QStringList common{"-p", tcp(unit), "-q", "--progress", "none"};
    EXPECT_EQ(zarvex(folder_.path(""),
                     QStringList{"run", "fw-1.0.zvb", "--require-signature", "other.pub"} + common, tmp())
                  .exitCode,
              5);
    EXPECT_EQ(zarvex(folder_.path(""),
                     QStringList{"run", "plain.sld", "--require-signature", "line.pub"} + common, tmp())
                  .exitCode,
              5);
    EXPECT_EQ(zarvex(folder_.path(""),
                     QStringList{"run", "fw-1.0.zvb", "--require-signature", "none.pub"} + common, tmp())
                  .exitCode,
              2);
    EXPECT_TRUE(unit.events("connect").empty());
}

TEST_F(GoodBundle, AStationChecksItsBundleOnceBeforeAnyUnitStarts) {
    UnitProcess unit({"--tcp", "0", "--load-word", "LX", "--loader-mode"});
    ASSERT_TRUE(unit.started());
    // A slot is NAME=ADDRESS; the name a becomes the subfolder of --out that holds its record.
    const QString slot = "a=" + tcp(unit);
    // LoaderDefault.ini exists but is not a key, so this is refused as usage, 2, before any
    // checking of the bundle.
    const Ran refused = zarvex(folder_.path(""),
                               {"station", "fw-1.0.zvb", "--slot", slot, "--out", "refused",
                                "--require-signature", "LoaderDefault.ini"},
                               tmp());
    EXPECT_EQ(refused.exitCode, 2) << "a key file that is not a key is a usage error";
    ASSERT_EQ(zarvex(folder_.path(""), {"bundle", "keygen", "other"}, tmp()).exitCode, 0);
    const Ran other = zarvex(
        folder_.path(""),
        {"station", "fw-1.0.zvb", "--slot", slot, "--out", "other", "--require-signature", "other.pub"},
        tmp());
    EXPECT_EQ(other.exitCode, 5) << other.err.toStdString();
    // The bundle is refused before any slot starts, so not even the --out folder gets made.
    EXPECT_FALSE(QFileInfo::exists(folder_.path("other"))) << "no unit started, no output folder";
    EXPECT_TRUE(unit.events("connect").empty());

    const Ran good = zarvex(
        folder_.path(""),
        {"station", "fw-1.0.zvb", "--slot", slot, "--out", "good", "--require-signature", "line.pub"}, tmp());
    ASSERT_EQ(good.exitCode, 0) << good.err.toStdString();
    const QJsonObject record = readJson(folder_.path("good/a/result.json"));
    EXPECT_EQ(record.value("result").toString(), "ok");
    EXPECT_TRUE(record.value("bundle").toObject().value("signature_verified").toBool());
}

} // namespace
