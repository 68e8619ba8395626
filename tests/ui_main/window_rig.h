#pragma once
// The main window as the rig's main view (set by the presenter, written to by the link),
// over virtual time, the in-process links, a scripted operator and the virtual unit's
// protocol model. The hooks are wired as the composition root wires them; those that
// guard a run by the windowed run's own function.

#include "support/rig.h"
#include "ui/main_window.h"
#include "ui/terminal_view.h"
#include "ui/window_views.h"
#include "unit_model.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace zarvex::test {

// The recording views with the main window as the main view.
struct WindowViews : RecordingViews {
    using MainView = MainWindow;
};

struct WindowRig : LoaderRig<VirtualPlatform, WindowViews> {
    MainWindow& window = view;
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
        wireRunGuardedHooks(window.hooks, uploader, selection, discovery, eth);
    }
    ~WindowRig() { std::filesystem::current_path(startDir); }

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
