// Runs a script of _SC lines (1000 unless given) against zarvex-unit on a pseudo-terminal
// and prints the elapsed time divided by the waits the commands prescribe: 100 ms after
// each _SC and the dispatcher's own 1 ms. Goal: 1.02 or less.

#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"
#include "script/load_commands.h"
#include "script/script_engine.h"
#include "support/real_rig.h"
#include "support/unit_process.h"
#include "upload/uploader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

using namespace zarvex;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    test::UnitProcess unit({"--pty", "--baud", "115200", "--timeout", "600"});
    qputenv("ZARVEX_COM1", QByteArray::fromStdString(unit.where()));

    test::RealRig rig;
    ScriptState script;
    ImageRecord image;
    UploadSettings uploadSettings;
    Uploader uploader(rig.ctx, rig.link, rig.progress, image, uploadSettings);
    LoadCommands loads(rig.ctx, rig.link, uploader, script, image, uploadSettings);
    ScriptEngine engine(rig.ctx, rig.link, loads, script);
    rig.port.setComNumber(1);
    rig.port.setBaud(115200);
    std::string error;
    if (!rig.port.open(&error)) {
        std::cerr << "cannot open the unit's pty: " << error << "\n";
        return 1;
    }
    // The table holds 300 lines: the script runs in slices of 300 lines, written beforehand
    // so that only the runs are timed.
    QTemporaryDir dir;
    std::vector<std::string> slices;
    for (int done = 0; done < lines; done += ScriptState::kRows) {
        slices.push_back(dir.filePath(QString("slice%1.sld").arg(slices.size())).toStdString());
        std::ofstream file(slices.back());
        for (int i = done; i < std::min(lines, done + ScriptState::kRows); ++i)
            file << "_SC \"SET " << i << "\"\n";
    }
    QElapsedTimer elapsed;
    elapsed.start();
    for (const std::string& slice : slices) {
        script.scriptPath = slice;
        script.clearTable();
        if (!engine.runScript().completed || !rig.op.messages.empty()) {
            std::cerr << "the script stopped: " << (rig.op.messages.empty() ? "" : rig.op.messages.back())
                      << "\n";
            return 1;
        }
    }
    const double seconds = elapsed.nsecsElapsed() / 1e9;
    const double prescribed = lines * 0.101;
    std::printf("script: %d _SC lines in %.2f s, prescribed waits %.2f s, ratio %.4f (goal <= 1.02)\n", lines,
                seconds, prescribed, seconds / prescribed);
    return 0;
}
