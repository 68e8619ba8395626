#pragma once
// The main window as the loader's MainView, over virtual time, the in-process links, a
// scripted operator and the virtual unit's protocol model. The hooks are wired as the
// composition root wires them.

#include "app/script_selection.h"
#include "link/link.h"
#include "script/load_commands.h"
#include "script/script_engine.h"
#include "support/fake_links.h"
#include "support/fake_views.h"
#include "support/recording_clock.h"
#include "ui/main_window.h"
#include "ui/terminal_view.h"
#include "unit_model.h"
#include "upload/uploader.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace zarvex::test {

struct WindowRig {
    MainWindow window; // first: the context refers to it
    LinkState state;
    ScriptState script;
    ImageRecord image;
    UploadSettings uploadSettings;
    RecordingClock clock;
    StopToken stop;
    Waiter wait{clock, stop};
    FakeSerialPort port{clock};
    FakeClientSocket socket{clock};
    ScriptedOperator op;
    RecordingProgress progressDisplay;
    Progress progress{wait, progressDisplay};
    LinkContext ctx{state, wait, op, window, port, socket};
    Link link{ctx};
    Uploader uploader{ctx, link, progress, image, uploadSettings};
    LoadCommands loads{ctx, link, uploader, script, image, uploadSettings};
    ScriptEngine engine{ctx, link, loads, script};
    ScriptSelection selection{ctx, link, engine, uploader, script, image};
    QTemporaryDir dir;
    std::filesystem::path startDir = std::filesystem::current_path();
    int closeQueries = 0;
    bool allowClose = false;

    WindowRig() {
        state.prompts.awaited = state.prompts.loader;
        window.connectLogic({state, port, socket, link.keepAliveTimer(), op});
        window.hooks.pickScript = [this] { selection.pickAndRunScript(); };
        window.hooks.sendFile = [this] { selection.pickAndSendFile(); };
        window.hooks.upload = [this] { uploader.upload(false); };
        window.hooks.stop = [this] { progress.cancel(); };
        window.hooks.mayClose = [this] {
            ++closeQueries;
            return allowClose;
        };
        selection.onRunningChanged = [this](bool on) { window.setStopVisible(on); };
    }
    ~WindowRig() { std::filesystem::current_path(startDir); }

    void openSerial(int n, Peer peer) { openWithPeer(port, n, std::move(peer)); }
    void connectEthernet(int tcpPort, Peer peer) { connectWithPeer(socket, clock, tcpPort, std::move(peer)); }
    std::string writeFile(const std::string& name, const std::string& bytes) const {
        const std::string p = dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return p;
    }
    unit::UnitModel unitModel(unit::UnitConfig config = {}) {
        return unit::UnitModel(std::move(config), [this] { return double(clock.nowMs()) / 1000.0; });
    }
    static Peer peerOf(unit::UnitModel& model) {
        return [&model](std::string_view bytes) { return model.receive(bytes); };
    }

    // A menu entry or submenu by its object name.
    QAction* item(const char* name) {
        if (auto* action = window.findChild<QAction*>(name))
            return action;
        auto* menu = window.findChild<QMenu*>(name);
        return menu ? menu->menuAction() : nullptr;
    }
    template <typename W> W* control(const char* name) { return window.findChild<W*>(name); }
    TerminalView& terminal() { return window.terminal(); }
    std::string terminalText() { return terminal().screenText().toStdString(); }
};

} // namespace zarvex::test
