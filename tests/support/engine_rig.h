#pragma once
// The in-process rig running scripts, with a virtual unit on COM1 or on a
// TCP port, and scripts written to a private folder.

#include "support/rig.h"
#include "unit_model.h"

#include <QTemporaryDir>
#include <fstream>

namespace zarvex::test {

inline Peer peerOf(unit::UnitModel& unit) {
    return [&unit](std::string_view bytes) { return unit.receive(bytes); };
}

struct EngineRig : Rig {
    QTemporaryDir dir;

    EngineRig() { state.prompts.awaited = state.prompts.loader; }

    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    std::string writeFile(const std::string& name, const std::string& bytes) const {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Runs a script text as the operator's choice does: an empty table, a clear stop token.
    // True when it ran to its end (or _FI, or a stop); the whole outcome stays in `outcome`.
    bool run(const std::string& text) {
        script.scriptPath = writeFile("script.sld", text);
        script.clearTable();
        stop.clear();
        outcome = engine.runScript();
        return outcome.completed;
    }
    RunOutcome outcome;
};

} // namespace zarvex::test
