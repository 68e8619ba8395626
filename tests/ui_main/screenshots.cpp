/*
 * Renders the loader's windows into PNG files in a given folder for documentation, driving a full
 * script run against a virtual unit to catch the main window and the progress window mid-upload.
 * Simpler screens are filled with sample values and grabbed directly, and further sets come from
 * renderers declared in the other screenshot headers. Each renderer reports whether its files were
 * written, and renderScreenshots runs them all and folds the results into an exit code.
 */
#include "screenshots.h"
#include "screenshots_ports.h"
#include "screenshots_station.h"

#include "ui/ethernet_dialog.h"
#include "ui/line_lights.h"
#include "ui/main_window.h"
#include "ui/port_check_window.h"
#include "ui/progress_window.h"
#include "unit_model.h"
#include "window_rig.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace zarvex::test {

namespace {

bool save(QWidget& widget, const QDir& folder, const char* name) {
    // Pending paints are forced and events processed before the grab, so the image shows the
    // widget's current state.
    widget.repaint();
    QApplication::processEvents();
    const QString path = folder.filePath(name);
    if (widget.grab().save(path))
        return true;
    std::cerr << "cannot write " << path.toStdString() << "\n";
    return false;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The recording views with the real main and progress windows.
struct ScreenshotViews : WindowViews {
    using ProgressDisplay = ProgressWindow;
};

// A script run from the window against a unit on COM1, the progress window caught
// half-way through the upload.
bool renderRun(const QDir& folder) {
    LoaderRig<VirtualPlatform, ScreenshotViews> rig;
    MainWindow& window = rig.view;
    ProgressWindow& progressWindow = rig.progressDisplay;
    progressWindow.connectCancel(rig.progress);
    window.connectLogic({rig.state, rig.port, rig.socket, rig.link.keepAliveTimer(), rig.op});
    window.hooks.pickScript = [&] { rig.selection.pickAndRunScript(); };
    rig.selection.onRunningChanged = [&](bool on) { window.setStopVisible(on); };

    // The unit's clock follows the rig's virtual clock, turning milliseconds into seconds; for
    // example, 1500 ms becomes 1.5.
    unit::UnitModel unit({}, [&] { return double(rig.clock.nowMs()) / 1000.0; });
    bool progressSaved = false;
    rig.port.existing.insert(1);
    rig.port.peers[1] = [&](std::string_view bytes) {
        // The capture happens when nine blocks have been recorded; the flag ensures the progress
        // window is saved only once.
        if (!progressSaved && rig.uploader.inProgress() && rig.port.blockSizes.size() == 9) {
            progressWindow.step(); // the block under way
            progressSaved = save(progressWindow, folder, "progress_window.png");
        }
        return unit.receive(bytes);
    };
    rig.port.setComNumber(1);
    rig.port.open(nullptr);

    QTemporaryDir files;
    const std::string dir = files.path().toStdString();
    // The 36000-byte image is long enough that the upload is still under way at the ninth block.
    std::string imageBytes(36000, '\0');
    for (std::size_t i = 0; i < imageBytes.size(); ++i)
        imageBytes[i] = char((i * 31 + 7) & 0xFF);
    writeFile(dir + "/unit_app.bin", imageBytes);
    writeFile(dir + "/unit_app.sld",
              "; Application image for the unit\n"
              "_TC \"^M\"\n_QC \"VER\"\n_LF unit_app.bin\n_LA 0x8000\n_LV 2.06\n_LD\n");
    rig.op.files.push_back(dir + "/unit_app.sld");

    // The directory is saved because picking the script changes the process's current directory;
    // it is restored after the run so later renderers see the starting directory.
    const std::filesystem::path startDir = std::filesystem::current_path();
    window.setVersionText("Version : 2.06");
    window.setComNumberLabel("1");
    window.setLightsMonitoring(true);
    window.show();
    rig.state.prompts.awaited = rig.state.prompts.loader;
    window.findChild<QPushButton*>("scriptButton")->click();
    std::filesystem::current_path(startDir);
    // The lights are refreshed right before the grab so they show the line state at the end of the
    // run.
    window.lineLights().refresh();
    const bool mainSaved = save(window, folder, "main_window.png");
    if (!progressSaved)
        std::cerr << "the upload ended before the progress window could be taken\n";
    return mainSaved && progressSaved;
}

bool renderInfo(const QDir& folder) {
    PortCheckWindow info;
    info.showNotice("Checking COM Port 3, Baud 38400. Please wait....");
    return save(info, folder, "info_window.png");
}

bool renderEthernetDialog(const QDir& folder) {
    EthernetDialog dialog;
    dialog.setAddressBox(0, "192");
    dialog.setAddressBox(1, "168");
    dialog.setAddressBox(2, "1");
    dialog.setAddressBox(3, "40");
    dialog.setPortBox("3000");
    // All fields are filled with fixed sample values so that every screenshot of the dialog looks
    // the same.
    dialog.setDialogStatus("This computer: 192.168.1.17");
    dialog.show();
    return save(dialog, folder, "ethernet_dialog.png");
}

} // namespace

int renderScreenshots(const char* folder) {
    // Absolute: choosing the script moves the process into the script's folder.
    const QDir dir(QDir(QString::fromLocal8Bit(folder)).absolutePath());
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::cerr << "cannot make " << folder << "\n";
        return 1;
    }
    bool ok = renderRun(dir);
    // The renderer is called before the "&& ok" so that one failure does not skip the remaining
    // screenshots; any failure still makes the result 1.
    ok = renderInfo(dir) && ok;
    ok = renderEthernetDialog(dir) && ok;
    ok = renderRunsScreenshots(dir) && ok;
    ok = renderStationBoard(dir) && ok;
    ok = renderPortScreens(dir) && ok;
    return ok ? 0 : 1;
}

} // namespace zarvex::test
