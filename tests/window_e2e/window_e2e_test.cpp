// The one test on a real X server. It starts its own Xvfb on a free display, starts the real
// `zarvex` with DISPLAY set (so that it hands over to zarvex-windows) in a folder of its own
// with COM1 on zarvex-unit's pseudo-terminal, and drives it with xdotool as a user would:
// a click on the script button, the script's path typed into the file dialog, Enter. The
// unit must then have the image intact, and the run's record and transcript must be in the
// runs folder. Every wait is bounded and says what it waited for; everything started here
// is ended here.

#include "support/unit_process.h"
#include "support/x_server.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

using namespace zarvex::test;

namespace {

// Bounds against hangs, never measurements.
constexpr int kToolMs = 15000;        // one xdotool call
constexpr int kWindowMs = 60000;      // the main window shows, the script button answers
constexpr int kDialogMs = 4000;       // the file dialog opens after a click
constexpr int kRunMs = 180000;        // the script has run and the image is at the unit
constexpr int kRecordMs = 30000;      // the run's record is written after the image
constexpr int kEndMs = 10000;         // a program ends after SIGTERM
constexpr int kMainWindowWidth = 526; // the classic main window's fixed width
constexpr int kClientHeight = 425;    // its client area, below the menu bar
constexpr int kScriptButtonY = 50;    // the script button's middle, in the client area
constexpr int kScriptButtonX = 100;

bool waitFor(const std::function<bool()>& done, int ms, int pollMs = 100) {
    QElapsedTimer patience;
    patience.start();
    while (!done()) {
        if (patience.elapsed() >= ms)
            return done();
        QThread::msleep(static_cast<unsigned long>(pollMs));
    }
    return true;
}

QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                          : QString("(%1 cannot be read)").arg(path);
}

// xdotool on one display: what a user sees and does.
class Desktop {
public:
    explicit Desktop(QString display) : display_(std::move(display)) {}

    static QString program() { return QStandardPaths::findExecutable("xdotool"); }

    // Its output, or nullopt when it failed or did not end in time.
    std::optional<QString> run(const QStringList& args) {
        Child tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        tool.process.setProcessEnvironment(env);
        tool.process.start(program(), args);
        if (!tool.process.waitForFinished(kToolMs) || tool.process.exitStatus() != QProcess::NormalExit ||
            tool.process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(tool.process.readAllStandardOutput());
    }
    // The visible windows of a program, or those whose name matches a pattern.
    QStringList windowsOf(qint64 pid) {
        return ids(run({"search", "--onlyvisible", "--pid", QString::number(pid)}));
    }
    QStringList windowsNamed(const QString& pattern) {
        return ids(run({"search", "--onlyvisible", "--name", pattern}));
    }
    QString name(const QString& id) { return run({"getwindowname", id}).value_or("?").trimmed(); }
    // Width and height.
    std::optional<std::pair<int, int>> size(const QString& id) {
        const auto shape = run({"getwindowgeometry", "--shell", id});
        if (!shape)
            return std::nullopt;
        int width = -1, height = -1;
        for (const QString& line : shape->split('\n')) {
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
            if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        }
        if (width < 0 || height < 0)
            return std::nullopt;
        return std::make_pair(width, height);
    }
    bool click(const QString& id, int x, int y) {
        return run({"mousemove", "--window", id, QString::number(x), QString::number(y), "click", "1"})
            .has_value();
    }
    bool focus(const QString& id) { return run({"windowfocus", id}).has_value(); }
    bool type(const QString& text) { return run({"type", "--delay", "5", text}).has_value(); }
    bool key(const QString& name) { return run({"key", name}).has_value(); }
    // Every visible window with its name, for a failure's message.
    QString describe() {
        QString text;
        for (const QString& id : ids(run({"search", "--onlyvisible", "--name", ""})))
            text += QString("  window %1 \"%2\"\n").arg(id, name(id));
        return text.isEmpty() ? QString("  (no visible window)\n") : text;
    }

private:
    static QStringList ids(const std::optional<QString>& output) {
        return output ? output->split('\n', Qt::SkipEmptyParts) : QStringList();
    }
    QString display_;
};

// A test image with every byte value, the same on every run.
QByteArray testImage(int size) {
    QByteArray image(size, '\0');
    std::uint32_t state = 12345;
    for (int i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        image[i] = static_cast<char>(i < 256 ? i : int(state >> 16));
    }
    return image;
}

std::string fnv1a64(const QByteArray& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The folder of the one run under `runs`, named <UTC time>-<script name>; empty until its
// record is there and finished (it says `running` from the run's start).
QString runFolder(const QString& runs, const QString& script) {
    QDirIterator folders(runs, QDir::Dirs | QDir::NoDotAndDotDot);
    while (folders.hasNext()) {
        const QString folder = folders.next();
        const QRegularExpression name("^[0-9]{8}T[0-9]{6}Z-" + QRegularExpression::escape(script) + "$");
        const QJsonObject record =
            QJsonDocument::fromJson(fileText(folder + "/result.json").toUtf8()).object();
        if (name.match(QFileInfo(folder).fileName()).hasMatch() &&
            record.value("result").toString("running") != "running")
            return folder;
    }
    return {};
}

TEST(WindowEndToEnd, AScriptOpenedThroughTheFileDialogLoadsTheUnit) {
    ASSERT_FALSE(Desktop::program().isEmpty())
        << "xdotool is not installed (scripts/install-deps.sh installs it)";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath("home"), data = root.filePath("data"),
                  runtime = root.filePath("runtime"), work = root.filePath("work");
    for (const QString& dir : {home, data, runtime, work})
        ASSERT_TRUE(QDir().mkpath(dir)) << dir.toStdString();
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The operator's folder: the settings of the demo without its automatic mode, a script
    // and its image.
    QString settings = fileText(QString(ZARVEX_SOURCE_DIR) + "/demo/LoaderDefault.ini");
    ASSERT_TRUE(settings.contains("AutoScript=demo.sld") && settings.contains("RunMode=AUTOMATIC"))
        << "demo/LoaderDefault.ini changed: this test takes its settings from it";
    settings.replace("AutoScript=demo.sld", "AutoScript=load.sld")
        .replace("RunMode=AUTOMATIC", "RunMode=MANUAL");
    ASSERT_TRUE(writeFile(work + "/LoaderDefault.ini", settings.toUtf8()));
    const QByteArray image = testImage(3000);
    ASSERT_TRUE(writeFile(work + "/fw.bin", image));
    const QString script = work + "/load.sld";
    ASSERT_TRUE(writeFile(script, "; loaded by the end-to-end window test\n"
                                  "_TC \"^M\"\n_LP 1\n_LF fw.bin\n_LA 8000\n_LV e2e-1.0\n_LD\n_FI\n"));

    UnitProcess unit({"--pty", "--link", root.filePath("unit"), "--log", root.filePath("unit.log")});
    ASSERT_TRUE(unit.started()) << "zarvex-unit did not start: " << unit.firstLine();

    XServer x;
    QString error;
    ASSERT_TRUE(x.start(error)) << error.toStdString();
    Desktop desktop(x.display());

    Child zarvex;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The windows as the test expects them: no platform, theme, style or scaling of the caller's.
    for (const char* name :
         {"QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR",
          "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING", "WAYLAND_DISPLAY",
          "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER"})
        env.remove(name);
    env.insert("DISPLAY", x.display());
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", data);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("ZARVEX_COM1", root.filePath("unit"));
    for (int n = 2; n <= 16; ++n)
        env.insert(QString("ZARVEX_COM%1").arg(n), QString()); // nothing else is probed
    zarvex.process.setProcessEnvironment(env);
    zarvex.process.setWorkingDirectory(work);
    const QString zarvexErr = root.filePath("zarvex.err");
    zarvex.process.setStandardOutputFile(root.filePath("zarvex.out"));
    zarvex.process.setStandardErrorFile(zarvexErr);
    zarvex.process.start(ZARVEX_PATH, {});
    ASSERT_TRUE(zarvex.process.waitForStarted(kEndMs)) << zarvex.process.errorString().toStdString();
    const qint64 pid = zarvex.process.processId();
    auto story = [&] {
        return "\nwindows on " + x.display().toStdString() + ":\n" + desktop.describe().toStdString() +
               "zarvex's stderr:\n" + fileText(zarvexErr).toStdString() + "\nthe unit's log:\n" +
               fileText(root.filePath("unit.log")).right(2000).toStdString();
    };

    // The main window shows, from zarvex-windows, which zarvex became.
    QString mainWindow;
    int height = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QString& id : desktop.windowsOf(pid)) {
                const auto shape = desktop.size(id);
                if (shape && shape->first == kMainWindowWidth) {
                    mainWindow = id;
                    height = shape->second;
                    return true;
                }
            }
            return !zarvex.running();
        },
        kWindowMs))
        << "no main window within " << kWindowMs / 1000 << " s" << story();
    ASSERT_FALSE(mainWindow.isEmpty()) << "zarvex ended before its window showed" << story();
    EXPECT_TRUE(QFileInfo(QString("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith("zarvex-windows"))
        << "zarvex did not hand over to zarvex-windows";

    // The script button, until it answers (it is off while the start-up looks for the unit).
    const int menuBar = std::max(0, height - kClientHeight);
    QStringList dialogs;
    ASSERT_TRUE(waitFor(
        [&] {
            if (!desktop.click(mainWindow, kScriptButtonX, menuBar + kScriptButtonY))
                return false;
            waitFor([&] { return !(dialogs = desktop.windowsNamed("^Open")).isEmpty(); }, kDialogMs);
            return !dialogs.isEmpty() || !zarvex.running();
        },
        kWindowMs, 0))
        << "the script button opened no file dialog within " << kWindowMs / 1000 << " s" << story();
    ASSERT_TRUE(zarvex.running()) << "zarvex ended" << story();

    // The path typed into the dialog's file name, and Enter.
    ASSERT_TRUE(desktop.focus(dialogs.first())) << story();
    ASSERT_TRUE(desktop.type(script)) << story();
    ASSERT_TRUE(desktop.key("Return")) << story();
    ASSERT_TRUE(waitFor([&] { return desktop.windowsNamed("^Open").isEmpty(); }, kDialogMs * 5))
        << "the file dialog stayed open after Enter" << story();

    // The script runs against the unit: the image must arrive whole and unchanged.
    ASSERT_TRUE(unit.waitForEvents("image", 1, kRunMs))
        << "the unit got no image within " << kRunMs / 1000 << " s" << story();
    const QJsonObject got = unit.events("image").front();
    EXPECT_EQ(got.value("verdict").toString().toStdString(), "ok") << story();
    EXPECT_EQ(got.value("size").toInt(), image.size());
    EXPECT_EQ(got.value("fnv1a64").toString().toStdString(), fnv1a64(image))
        << "the image changed on its way";
    EXPECT_EQ(unit.events("header").size(), 1u);

    // The run's record and transcript, as `zarvex run` writes them.
    const QString runs = data + "/zarvex/runs";
    QString folder;
    EXPECT_TRUE(waitFor([&] { return !(folder = runFolder(runs, "load.sld")).isEmpty(); }, kRecordMs))
        << "no run folder with a finished result.json under " << runs.toStdString() << story();
    if (!folder.isEmpty()) {
        // Written whole or not at all: once there, it is the whole record.
        const QJsonObject record =
            QJsonDocument::fromJson(fileText(folder + "/result.json").toUtf8()).object();
        EXPECT_EQ(record.value("schema").toString().toStdString(), "zarvex.result/1");
        EXPECT_EQ(record.value("result").toString().toStdString(), "ok")
            << fileText(folder + "/result.json").toStdString();
        EXPECT_EQ(record.value("exit_code").toInt(-1), 0);
        const QString transcript = fileText(folder + "/transcript.txt");
        EXPECT_TRUE(transcript.contains(" EV load ended ok, 3000 bytes sent")) << transcript.toStdString();
    }

    EXPECT_TRUE(zarvex.running()) << "zarvex ended on its own" << story();
    zarvex.stop();
}

} // namespace
