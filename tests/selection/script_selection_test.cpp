// The operator's choice of a script or of a file to send: what changes around a run,
// what a cancelled dialog leaves alone, and what the unit receives.

#include "app/loader/script_selection.h"
#include "support/engine_rig.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zarvex;
using namespace zarvex::test;

namespace {

namespace fs = std::filesystem;

// Status text after a script has been read to its end.
const std::string kSuccess = "SUCCESS. Reading script file complete";

// Bytes that differ from their neighbours, so that a shifted or repeated block shows.
std::string patternBytes(std::size_t size) {
    // For example, i=0 gives 7, i=1 gives 38 and i=9 gives 286 & 0xFF = 30. The i/251 term adds
    // one every 251 bytes, so the 256-byte cycle does not line up with itself.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 251 + 7) & 0xFF);
    return bytes;
}

// What the loader looked like while the unit was being talked to.
struct DuringRun {
    // The defaults are the opposite of what a run must record, so only a snapshot taken by the
    // peer can pass the checks that read them.
    bool keepAliveTimer = true;
    bool keepAliveAllowed = true;
    bool busy = false;
    // Number of times the peer has been handed bytes.
    int calls = 0;
};

struct SelectionRig : EngineRig {
    fs::path startDir = fs::current_path();
    // The unit's clock reads the rig's virtual ms as seconds, so unit timing follows rig.clock.
    unit::UnitModel unitModel{loaderUnit(), [this] { return double(clock.nowMs()) / 1000.0; }};
    DuringRun during;
    // Every value passed to onRunningChanged, in order.
    std::vector<bool> runningChanges;

    SelectionRig() {
        selection.onRunningChanged = [this](bool on) { runningChanges.push_back(on); };
        // Each time bytes reach the unit, the peer records the keep-alive, busy and call count
        // before handing them to the unit model, whose answer is returned.
        openSerial(1, [this](std::string_view bytes) {
            during.keepAliveTimer = link.keepAliveTimer().enabled();
            during.keepAliveAllowed = state.keepAliveAllowed;
            during.busy = view.busy;
            ++during.calls;
            return unitModel.receive(bytes);
        });
    }
    // Choosing a file moves the process into its folder; the next test starts where we did.
    ~SelectionRig() { fs::current_path(startDir); }

    static unit::UnitConfig loaderUnit() {
        unit::UnitConfig config;
        config.startInLoaderMode = true;
        return config;
    }
    // Queues the next file dialog's result; nullopt means the dialog was cancelled.
    void choose(const std::optional<std::string>& file) { op.files.push_back(file); }
};

TEST(ClearScriptTable, EmptiesEveryRowAndBothIndexes) {
    ScriptState script;
    // Marks each row's first cell, the last cell of the last row, and both indexes, so clearTable
    // has something to undo everywhere.
    for (int r = 0; r < ScriptState::kRows; ++r)
        script.row(r)[0] = '_';
    script.row(ScriptState::kRows - 1)[ScriptState::kColumns - 1] = 'x';
    script.lineIndex = 17;
    script.columnIndex = 42;
    script.clearTable();
    for (int r = 0; r < ScriptState::kRows; ++r)
        ASSERT_EQ(std::string(script.row(r)), "") << "row " << r;
    EXPECT_EQ(script.row(ScriptState::kRows - 1)[ScriptState::kColumns - 1], '\0');
    EXPECT_EQ(script.lineIndex, 0);
    EXPECT_EQ(script.columnIndex, 0);
}

TEST(GetCurrentDir, IsTheAbsoluteWorkingDirectory) {
    SelectionRig rig;
    // The working directory is moved into the rig's folder first. fs::equivalent accepts different
    // spellings of the same path.
    fs::current_path(rig.dir.path().toStdString());
    const std::string dir = currentDirectory();
    EXPECT_TRUE(fs::path(dir).is_absolute());
    EXPECT_TRUE(fs::equivalent(dir, rig.dir.path().toStdString()));
}

TEST(ScriptSelection, CancelledDialogChangesNothing) {
    using Click = void (ScriptSelection::*)();
    // Both handlers are called through member pointers, so one body checks each of them.
    const std::vector<std::pair<const char*, Click>> handlers = {
        {"pickAndRunScript", &ScriptSelection::pickAndRunScript},
        {"pickAndSendFile", &ScriptSelection::pickAndSendFile},
    };
    for (const auto& [name, click] : handlers) {
        SelectionRig rig;
        // Non-default state is set before the cancelled dialog: keep-alive off, a script row, an
        // index, a path and a pending stop.
        rig.link.keepAliveTimer().setEnabled(false); // as after a keystroke: it must stay so
        rig.state.keepAliveAllowed = false;
        rig.script.row(0)[0] = '_';
        rig.script.lineIndex = 3;
        rig.script.scriptPath = "before.sld";
        rig.stop.request();
        rig.view.dialogDir = "from the configuration";
        rig.choose(std::nullopt);

        (rig.selection.*click)();

        // The dialog opens in the process's current folder, not in view.dialogDir.
        EXPECT_EQ(rig.op.dialogDirs, std::vector<std::string>{rig.startDir.string()}) << name;
        EXPECT_FALSE(rig.link.keepAliveTimer().enabled()) << name;
        EXPECT_FALSE(rig.state.keepAliveAllowed) << name;
        EXPECT_FALSE(rig.view.busy) << name;
        EXPECT_EQ(rig.script.row(0)[0], '_') << name;
        EXPECT_EQ(rig.script.lineIndex, 3) << name;
        EXPECT_EQ(rig.script.scriptPath, "before.sld") << name;
        // A cancelled dialog leaves the pending stop in place.
        EXPECT_EQ(rig.stop.requested(), 1) << name;
        EXPECT_EQ(rig.port.written, "") << name;
        EXPECT_EQ(fs::current_path(), rig.startDir) << name;
        EXPECT_TRUE(rig.runningChanges.empty()) << name;
        EXPECT_TRUE(rig.op.messages.empty()) << name;
    }
}

TEST(ScriptSelection, PickedScriptRunsWithItsFolderAsCurrentDirectory) {
    SelectionRig rig;
    const std::string image = patternBytes(4500);
    rig.writeFile("image.bin", image);
    // The image is named relative to the script: it is found because the folder follows the choice.
    const std::string script = rig.writeFile("load.sld", "_LF image.bin\n_LA 8000\n_LV 1.0\n_LD\n");
    // Keep-alive is off beforehand, yet it must be on again after the run.
    rig.link.keepAliveTimer().setEnabled(false);
    rig.choose(script);

    rig.selection.pickAndRunScript();

    // On failure, the first operator message is shown to explain it.
    ASSERT_EQ(rig.unitModel.images().size(), 1u) << (rig.op.messages.empty() ? "" : rig.op.messages[0]);
    EXPECT_EQ(rig.unitModel.images()[0].verdict, unit::Verdict::Ok);
    EXPECT_TRUE(rig.unitModel.images()[0].bytes == image);
    EXPECT_EQ(rig.view.status, kSuccess);
    EXPECT_TRUE(rig.op.messages.empty());
    EXPECT_TRUE(fs::equivalent(fs::current_path(), rig.dir.path().toStdString()));
    EXPECT_TRUE(fs::path(rig.script.scriptPath).is_absolute());
    EXPECT_TRUE(fs::equivalent(rig.script.scriptPath, script));
    EXPECT_EQ(rig.view.dialogDir, "") << "the dialog's folder is emptied after a choice";
    // Paused while the unit was talked to, running again afterwards (even if it was off before).
    EXPECT_GT(rig.during.calls, 0);
    EXPECT_FALSE(rig.during.keepAliveTimer);
    EXPECT_FALSE(rig.during.keepAliveAllowed);
    EXPECT_TRUE(rig.during.busy);
    EXPECT_TRUE(rig.link.keepAliveTimer().enabled());
    EXPECT_TRUE(rig.state.keepAliveAllowed);
    EXPECT_FALSE(rig.view.busy);
    // Running is reported exactly once on and once off.
    EXPECT_EQ(rig.runningChanges, (std::vector<bool>{true, false}));
}

// The window takes no unit data: a script that names a pool is refused before its first line,
// with pool-unavailable and a message that says where values are taken.
TEST(ScriptSelection, AScriptThatTakesUnitDataSendsNothing) {
    SelectionRig rig;
    std::optional<Failure> ended;
    // Captures the failure carried by the script-ended event.
    rig.events.subscribe([&](const Event& event) {
        if (const auto* e = std::get_if<ScriptEndedEvent>(&event))
            ended = e->failure;
    });
    rig.choose(rig.writeFile("sn.sld", "_SC \"HELLO\"\n_UD \"SN\"\n_SC \"SET {SN}\"\n"));
    rig.selection.pickAndRunScript();
    // The script's first line is a plain _SC, yet nothing reaches the port.
    EXPECT_EQ(rig.port.written, "");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, ErrorCode::PoolUnavailable);
    ASSERT_EQ(rig.op.messages.size(), 1u);
    // The single message must name the command line that takes values.
    EXPECT_NE(rig.op.messages[0].find("zarvex run --results DB"), std::string::npos) << rig.op.messages[0];
}

TEST(ScriptSelection, NextDialogStartsInTheFolderOfTheLastChoice) {
    SelectionRig rig;
    const std::string script = rig.writeFile("empty.sld", "");
    rig.choose(script);
    // The second dialog is cancelled; only the folder it opened in matters.
    rig.choose(std::nullopt);
    rig.selection.pickAndRunScript();
    rig.selection.pickAndRunScript();
    ASSERT_EQ(rig.op.dialogDirs.size(), 2u);
    EXPECT_EQ(rig.op.dialogDirs[0], rig.startDir.string());
    // The second dialog opens in the chosen script's folder.
    EXPECT_TRUE(fs::equivalent(rig.op.dialogDirs[1], rig.dir.path().toStdString()));
}

TEST(ScriptSelection, SameScriptTwiceStartsCleanAfterAStoppedRun) {
    SelectionRig rig;
    const std::string script = rig.writeFile("twice.sld", "_SC \"A\"\n_DM \"check the unit\"\n_SC \"B\"\n");
    // The first run is stopped at its dialog, as the Stop action or a failure stops it.
    rig.op.onMessage = [&](const std::string&) { rig.progress.cancel(); };
    rig.choose(script);
    rig.selection.pickAndRunScript();
    EXPECT_EQ(rig.port.written, "A\r");
    // The first run leaves its stop pending.
    EXPECT_EQ(rig.stop.requested(), 1);
    EXPECT_EQ(rig.view.status, "Script file reading terminated by user/error(s).");

    rig.op.onMessage = nullptr;
    rig.port.written.clear();
    rig.choose(script);
    rig.selection.pickAndRunScript();

    EXPECT_EQ(rig.port.written, "A\rB\r");
    // The new run starts from row 0 with the stop cleared: three rows, the fourth empty, and both
    // _SC lines sent.
    EXPECT_EQ(rig.script.lineIndex, 3) << "rows counted from 0 again";
    EXPECT_EQ(std::string(rig.script.row(3)), "") << "nothing left over from the first run";
    EXPECT_EQ(rig.stop.requested(), 0);
    EXPECT_EQ(rig.view.status, kSuccess);
}

TEST(ManualSend, SendsTheFileAsItIsWithoutHeaderOrPromptWait) {
    SelectionRig rig;
    const std::string bytes = patternBytes(4500);
    const std::string file = rig.writeFile("raw.bin", bytes);
    rig.choose(file);

    rig.selection.pickAndSendFile();

    EXPECT_TRUE(rig.op.messages.empty()) << rig.op.messages[0];
    EXPECT_TRUE(rig.port.written == bytes) << "only the file's bytes, nothing before or after";
    // 4500 bytes go out as blocks of 2000, 2000 and 500.
    EXPECT_EQ(rig.port.blockSizes, (std::vector<int>{2000, 2000, 500}));
    EXPECT_TRUE(rig.unitModel.images().empty()) << "no load header";
    EXPECT_TRUE(fs::equivalent(rig.image.fileName.str(), file));
    // The image record takes the file's name and its real size.
    EXPECT_EQ(rig.image.size, 4500);
    // Right after start-up the progress window shows empty address and date fields.
    EXPECT_EQ(rig.progressDisplay.shows, 1);
    EXPECT_EQ(rig.progressDisplay.shown.loadAddress.str(), "");
    EXPECT_EQ(rig.progressDisplay.shown.versionText.str(), "");
    // Keep-alive was paused while bytes went out and is back on afterwards.
    EXPECT_FALSE(rig.during.keepAliveTimer);
    EXPECT_TRUE(rig.link.keepAliveTimer().enabled());
    EXPECT_TRUE(rig.state.keepAliveAllowed);
    EXPECT_FALSE(rig.view.busy);
    EXPECT_TRUE(rig.view.buttons) << "a manual send leaves the buttons alone";
    EXPECT_EQ(rig.view.buttonChanges, 0);
}

TEST(ManualSend, RefusedOrFailedSendsSendNothing) {
    struct Case {
        const char* name;
        std::function<std::string(SelectionRig&)> choose; // the name the dialog returns
        std::string messagePrefix;
        bool ranAtAll; // steps around the run (hourglass, keep-alive) happened
    };
    // A name of 320 'n's plus ".bin" is 324 characters before its folder, so it is refused before
    // any run step. The absent file gets through those steps and fails on opening.
    const std::vector<Case> cases = {
        {"name longer than the image record holds",
         [](SelectionRig& rig) { return rig.path(std::string(320, 'n') + ".bin"); }, "Error! The file name ",
         false},
        {"file that cannot be read", [](SelectionRig& rig) { return rig.path("absent.bin"); },
         "Error opening file ", true},
    };
    for (const Case& c : cases) {
        SelectionRig rig;
        rig.link.keepAliveTimer().setEnabled(false);
        rig.image.fileName.assign("previous.bin");
        rig.image.size = 1234; // a stale size must never decide what is sent
        rig.choose(c.choose(rig));

        rig.selection.pickAndSendFile();

        ASSERT_EQ(rig.op.messages.size(), 1u) << c.name;
        EXPECT_EQ(rig.op.messages[0].rfind(c.messagePrefix, 0), 0u) << c.name << ": " << rig.op.messages[0];
        EXPECT_EQ(rig.port.written, "") << c.name;
        EXPECT_EQ(rig.progressDisplay.shows, 0) << c.name;
        EXPECT_FALSE(rig.view.busy) << c.name;
        // Keep-alive is turned back on only when the run steps happened; a refused name leaves it
        // off.
        EXPECT_EQ(rig.link.keepAliveTimer().enabled(), c.ranAtAll) << c.name;
        if (!c.ranAtAll) {
            // After a refused name the previous image record stays.
            EXPECT_EQ(rig.image.fileName.str(), "previous.bin") << c.name;
        }
    }
}

TEST(ScriptSelection, NoSecondRunWhileAnUploadIsUnderWay) {
    using Click = void (ScriptSelection::*)();
    // Each action is tried as the second request during a transfer.
    for (Click click : {&ScriptSelection::pickAndRunScript, &ScriptSelection::pickAndSendFile}) {
        SelectionRig rig;
        rig.writeFile("image.bin", patternBytes(2500));
        const std::string script = rig.writeFile("s.sld", "_LF image.bin\n_LA 8000\n_LV 1.0\n_LD\n");
        // Mid-transfer, the operator asks for another run.
        bool asked = false;
        // The first delivery seen while the uploader is busy triggers the second request, then
        // passes the bytes on to the unit.
        rig.port.peers[1] = [&](std::string_view bytes) {
            if (!asked && rig.uploader.inProgress()) {
                asked = true;
                (rig.selection.*click)();
            }
            return rig.unitModel.receive(bytes);
        };
        rig.choose(script);
        rig.selection.pickAndRunScript();

        EXPECT_TRUE(asked);
        ASSERT_EQ(rig.op.messages.size(), 1u);
        // The second request is turned away with a note: no second dialog opens and the first
        // image arrives whole.
        EXPECT_EQ(rig.op.messages[0].rfind("Note: A script or file transfer is already running", 0), 0u);
        EXPECT_EQ(rig.op.dialogDirs.size(), 1u) << "no second dialog";
        ASSERT_EQ(rig.unitModel.images().size(), 1u);
        EXPECT_EQ(rig.unitModel.images()[0].verdict, unit::Verdict::Ok) << "the image went through whole";
    }
}

} // namespace
