// Scripts and file sends started from the window, end to end against the virtual unit:
// the Stop action while they run, keys and link menu entries held off while they run, a
// cancelled dialog, and the same script twice.

#include "window_rig.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <numeric>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// These are the status texts the window shows when a run succeeds or is stopped, and the note
// shown when a link entry is refused during a run.
const std::string kSuccess = "SUCCESS. Reading script file complete";
const std::string kTerminated = "Script file reading terminated by user/error(s).";
const std::string kBusyNote =
    "Note: A script or file transfer is already running. Stop it or wait for its end first.";

// The bytes are deterministic but uneven, so a shifted or dropped block shows in a byte
// comparison. For example, i=0 gives 7 and i=1 gives 38, and the i/251 term shifts the pattern
// after each 251 bytes.
std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 251 + 7) & 0xFF);
    return bytes;
}

unit::UnitConfig loaderUnit() {
    unit::UnitConfig config;
    config.startInLoaderMode = true;
    return config;
}

// The window is shown and activated so that key clicks reach the terminal. COM 1 is opened with a
// peer that notes whether Stop was visible, fires the one-shot hooks and hands each write to the
// unit model, returning what it answers.
struct RunRig : WindowRig {
    unit::UnitModel unitModel = WindowRig::unitModel(loaderUnit());
    std::function<void()> duringUpload; // runs once, at the unit, when the first image block arrives
    std::function<void()>
        duringScript; // runs once, at the unit, at the first bytes of a run outside an upload
    bool stopShownWhileRunning = false;

    RunRig() {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        openSerial(1, [this](std::string_view bytes) {
            stopShownWhileRunning = stopShownWhileRunning || stopButton()->isVisible();
            // The upload is checked first, so the first block of an upload started by a script
            // fires duringUpload, not duringScript.
            if (uploader.inProgress())
                runOnce(duringUpload);
            else if (selection.running())
                runOnce(duringScript);
            return unitModel.receive(bytes);
        });
    }
    // The action is moved out and the member is cleared before the call. An action that makes the
    // window write again re-enters the peer, and it then finds nothing left to run.
    static void runOnce(std::function<void()>& action) {
        if (auto once = std::move(action)) {
            action = nullptr;
            once();
        }
    }
    QPushButton* stopButton() { return control<QPushButton>("stopButton"); }
    void clickPick() { QTest::mouseClick(control<QPushButton>("scriptButton"), Qt::LeftButton); }
    // This queues the answer for the operator's next file dialog; a nullopt entry stands for a
    // cancelled dialog.
    void chooseFile(const std::string& file) { op.files.push_back(file); }
};

TEST(WindowRuns, ScriptPickedFromTheWindowLoadsTheImage) {
    RunRig rig;
    const std::string image = patternBytes(4500);
    rig.writeFile("app.bin", image);
    rig.chooseFile(rig.writeFile("app.sld", "_TC \"^M\"\n_LF app.bin\n_LA 8000\n_LV 1.0\n_LD\n"));

    rig.clickPick();

    // On failure, the first operator message is shown to explain why no image arrived.
    ASSERT_EQ(rig.unitModel.images().size(), 1u) << (rig.op.messages.empty() ? "" : rig.op.messages[0]);
    EXPECT_EQ(rig.unitModel.images()[0].verdict, unit::Verdict::Ok);
    EXPECT_TRUE(rig.unitModel.images()[0].bytes == image);
    EXPECT_EQ(rig.unitModel.images()[0].address, "8000");
    EXPECT_EQ(rig.window.statusText().toStdString(), kSuccess);
    EXPECT_TRUE(rig.op.messages.empty());
    EXPECT_TRUE(rig.stopShownWhileRunning);
    EXPECT_FALSE(rig.stopButton()->isVisible()) << "gone when the run ends";
    EXPECT_TRUE(rig.window.scriptButtonsEnabled());
    EXPECT_TRUE(rig.terminal().hasFocus());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the arrow is back";
    EXPECT_TRUE(rig.link.keepAliveTimer().enabled());
    // The unit's side of the exchange shows in the terminal.
    EXPECT_NE(rig.terminalText().find('>'), std::string::npos) << rig.terminalText();
}

// Each way of stopping gets a fresh rig and fires from the unit's side when the first image block
// arrives.
TEST(WindowRuns, StopButtonAndEscStopAnUploadUnderWay) {
    using Stop = std::function<void(RunRig&)>;
    const std::vector<std::pair<const char*, Stop>> ways = {
        {"Stop button", [](RunRig& rig) { QTest::mouseClick(rig.stopButton(), Qt::LeftButton); }},
        {"Esc in the terminal", [](RunRig& rig) { QTest::keyClick(&rig.terminal(), Qt::Key_Escape); }},
    };
    for (const auto& [name, stop] : ways) {
        RunRig rig;
        const std::string image = patternBytes(20000);
        rig.writeFile("big.bin", image);
        rig.chooseFile(rig.writeFile("big.sld", "_LF big.bin\n_LA 8000\n_LV 1.0\n_LD\n_SC \"AFTER\"\n"));
        // The structured binding is copied into an init-capture because a C++17 lambda cannot
        // capture a structured binding directly.
        rig.duringUpload = [&rig, stop = stop] { stop(rig); };

        rig.clickPick();

        EXPECT_EQ(rig.stop.requested(), 1) << name;
        EXPECT_EQ(rig.window.statusText().toStdString(), kTerminated) << name;
        // After the header, part of the image and nothing else: the Esc never reached the unit.
        const std::size_t header = rig.port.written.find("1.0\r");
        ASSERT_NE(header, std::string::npos) << name;
        const std::string sent = rig.port.written.substr(header + 4);
        const std::size_t blocks =
            std::accumulate(rig.port.blockSizes.begin(), rig.port.blockSizes.end(), 0u);
        EXPECT_LT(blocks, image.size()) << name;
        EXPECT_TRUE(sent.compare(0, blocks, image, 0, blocks) == 0) << name;
        // No Esc byte follows the partial image, so the key stopped the run without being
        // forwarded.
        EXPECT_EQ(sent.find('\x1b', blocks), std::string::npos) << name;
        EXPECT_TRUE(rig.unitModel.takingImage()) << name << ": the unit still waits for the rest";
        ASSERT_FALSE(rig.op.messages.empty()) << name;
        // rfind at position 0 returning 0 means the message starts with this text.
        EXPECT_EQ(rig.op.messages[0].rfind("Upload cancelled/incomplete!!!", 0), 0u) << name;
        EXPECT_FALSE(rig.stopButton()->isVisible()) << name;
    }
}

TEST(WindowRuns, KeysTypedDuringATransferNeverReachTheUnit) {
    enum class Transfer { ScriptUpload, SendFile };
    for (Transfer transfer : {Transfer::ScriptUpload, Transfer::SendFile}) {
        const char* name = transfer == Transfer::ScriptUpload ? "upload after a load header" : "Send File";
        RunRig rig;
        const std::string image = patternBytes(12000);
        const std::string bin = rig.writeFile("app.bin", image);
        QString statusWhileTyping;
        // The typing happens at the first image block, so the window is mid-transfer and must hold
        // the keys back.
        rig.duringUpload = [&] {
            QTest::keyClicks(&rig.terminal(), "hello");
            QTest::keyClick(&rig.terminal(), Qt::Key_Backspace);
            QTest::keyClick(&rig.terminal(), Qt::Key_Return);
            statusWhileTyping = rig.window.statusText();
        };
        if (transfer == Transfer::ScriptUpload) {
            rig.chooseFile(rig.writeFile("app.sld", "_LF app.bin\n_LA 8000\n_LV 1.0\n_LD\n"));
            rig.clickPick();
            ASSERT_EQ(rig.unitModel.images().size(), 1u) << name;
            EXPECT_EQ(rig.unitModel.images()[0].verdict, unit::Verdict::Ok) << name;
            EXPECT_TRUE(rig.unitModel.images()[0].bytes == image) << name;
            EXPECT_EQ(rig.window.statusText().toStdString(), kSuccess) << name;
        } else {
            rig.chooseFile(bin);
            rig.item("sendFileAction")->trigger();
            // An exact match with the file proves that none of "hello", the backspace or the
            // return was sent.
            EXPECT_TRUE(rig.port.written == image) << name << ": the file and nothing else";
        }
        EXPECT_EQ(statusWhileTyping.toStdString(), MainWindow::kTypingHeldStatus) << name;
        EXPECT_TRUE(rig.op.messages.empty()) << name;
        // Once the transfer is over, keys go to the unit again.
        rig.port.written.clear();
        QTest::keyClick(&rig.terminal(), Qt::Key_X);
        EXPECT_EQ(rig.port.written, "x") << name;
    }
}

TEST(WindowRuns, LinkMenuEntriesAreRefusedWhileARunIsUnderWay) {
    const std::vector<const char*> entries = {"noPortAction",   "com2Action",    "searchPortsAction",
                                              "baud9600Action", "connectAction", "disconnectAction"};
    enum class Moment { BeforeTheImage, DuringTheImage };
    for (const char* entry : entries) {
        for (Moment moment : {Moment::BeforeTheImage, Moment::DuringTheImage}) {
            const std::string name =
                std::string(entry) +
                (moment == Moment::BeforeTheImage ? " before the image" : " during the image");
            RunRig rig;
            const std::string image = patternBytes(6000);
            rig.writeFile("app.bin", image);
            rig.chooseFile(rig.writeFile("app.sld", "_LF app.bin\n_LA 8000\n_LV 1.0\n_LD\n"));
            auto click = [&rig, entry] { rig.item(entry)->trigger(); };
            (moment == Moment::BeforeTheImage ? rig.duringScript : rig.duringUpload) = click;

            rig.clickPick();

            // Exactly one busy note is expected, with COM 1 still open at 38400, no dialog shown
            // and the image still loaded whole.
            EXPECT_EQ(rig.op.messages, std::vector<std::string>{kBusyNote}) << name;
            EXPECT_TRUE(rig.port.isOpen()) << name;
            EXPECT_EQ(rig.port.comNumber(), 1) << name;
            EXPECT_EQ(rig.port.baud(), 38400) << name;
            EXPECT_FALSE(rig.dialog.visible) << name;
            ASSERT_EQ(rig.unitModel.images().size(), 1u) << name;
            EXPECT_TRUE(rig.unitModel.images()[0].bytes == image) << name;
            EXPECT_EQ(rig.window.statusText().toStdString(), kSuccess) << name;
        }
    }
    // Once the run has ended the entries work again.
    RunRig rig;
    rig.writeFile("app.bin", patternBytes(100));
    rig.chooseFile(rig.writeFile("app.sld", "_LF app.bin\n_LA 8000\n_LV 1.0\n_LD\n"));
    rig.clickPick();
    rig.item("noPortAction")->trigger();
    EXPECT_FALSE(rig.port.isOpen());
    EXPECT_TRUE(rig.op.messages.empty());
}

TEST(WindowRuns, ManualSendFromTheHiddenEntry) {
    RunRig rig;
    const std::string bytes = patternBytes(2500);
    rig.chooseFile(rig.writeFile("raw.bin", bytes));
    // Clicking the version label reveals the otherwise hidden Send File entry.
    QTest::mouseClick(rig.control<QLabel>("versionLabel"), Qt::LeftButton);
    ASSERT_TRUE(rig.item("sendFileAction")->isVisible());

    rig.item("sendFileAction")->trigger();

    EXPECT_TRUE(rig.port.written == bytes) << "the file alone: no header before it, no prompt probe after it";
    EXPECT_TRUE(rig.unitModel.images().empty());
    EXPECT_TRUE(rig.op.messages.empty());
    EXPECT_TRUE(rig.window.scriptButtonsEnabled());
    EXPECT_EQ(rig.window.statusText().toStdString(), "Reading script file. Please wait....")
        << "the transfer's own status; no script ran";
}

TEST(WindowRuns, CancelledDialogChangesNothing) {
    RunRig rig;
    rig.window.showStatus("Established communication on COM 1");
    // Keep-alive is switched off first because a finished run re-enables it, so it staying off
    // shows no run took place.
    rig.link.keepAliveTimer().setEnabled(false);
    rig.op.files.push_back(std::nullopt);

    rig.clickPick();

    EXPECT_EQ(rig.op.dialogDirs.size(), 1u) << "the dialog was shown";
    EXPECT_EQ(rig.window.statusText().toStdString(), "Established communication on COM 1");
    EXPECT_EQ(rig.port.written, "");
    EXPECT_FALSE(rig.link.keepAliveTimer().enabled());
    EXPECT_FALSE(rig.stopShownWhileRunning);
    EXPECT_FALSE(rig.stopButton()->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(WindowRuns, SameScriptTwiceFromTheWindow) {
    RunRig rig;
    rig.writeFile("app.bin", patternBytes(3000));
    const std::string script = rig.writeFile("app.sld", "_LF app.bin\n_LA 8000\n_LV 1.0\n_LD\n");
    for (int run = 1; run <= 2; ++run) {
        rig.chooseFile(script);
        rig.clickPick();
        ASSERT_EQ(rig.unitModel.images().size(), std::size_t(run));
        EXPECT_EQ(rig.unitModel.images().back().verdict, unit::Verdict::Ok) << "run " << run;
        // The index is the same after both runs, so the second run is not affected by where the
        // first one ended.
        EXPECT_EQ(rig.script.lineIndex, 4) << "run " << run;
        EXPECT_EQ(rig.window.statusText().toStdString(), kSuccess) << "run " << run;
    }
    EXPECT_TRUE(rig.op.messages.empty());
}

} // namespace
