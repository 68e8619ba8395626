// The windowed run put together as the program does it: the windows joined to the
// loader's composition root over the in-process links, the start-up sequence run by the
// main window's first show, keys reaching the unit it found, and Exit ending the run.

#include "app/loader/loader_app.h"
#include "support/fake_links.h"
#include "support/recording_clock.h"
#include "ui/main_window.h"
#include "ui/terminal_view.h"
#include "ui/window_views.h"
#include "unit_model.h"

#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

using namespace zarvex;
using namespace zarvex::test;

namespace {

MainWindow* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<MainWindow*>(w))
            return window;
    return nullptr;
}

TEST(WindowViews, FirstShowRunsStartUpAndExitEndsTheRun) {
    // No LoaderDefault.ini: the start-up sequence runs on its defaults.
    QTemporaryDir folder;
    const std::filesystem::path startDir = std::filesystem::current_path();
    std::filesystem::current_path(folder.path().toStdString());

    RecordingClock clock;
    FakeSerialPort port(clock);
    FakeClientSocket socket(clock);
    unit::UnitModel unitModel;
    port.existing = {3};
    port.peers[3] = [&](std::string_view bytes) { return unitModel.receive(bytes); };
    std::vector<int> exits;
    {
        WindowViewSet views;
        LoaderApp loader({clock, port, socket, views.op()}, views.parts(),
                         [&](int status) { exits.push_back(status); });
        views.start(loader);
        MainWindow* window = mainWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }));

        EXPECT_EQ(window->findChild<QLabel*>("versionLabel")->text(), "Version : 2.06");
        EXPECT_EQ(window->comNumberLabel(), "3");
        EXPECT_TRUE(port.isOpen());
        EXPECT_TRUE(window->scriptButtonsEnabled());

        port.written.clear();
        QTest::keyClicks(&window->terminal(), "VER");
        QTest::keyClick(&window->terminal(), Qt::Key_Return);
        clock.processMessages();
        EXPECT_EQ(port.written, "VER\r");
        EXPECT_NE(window->terminal().screenText().indexOf("2.06"), -1)
            << window->terminal().screenText().toStdString();

        window->findChild<QAction*>("exitAction")->trigger();
        EXPECT_EQ(exits, std::vector<int>{0});
        EXPECT_FALSE(window->isVisible());
        views.stop(); // as the program does before its loader goes
    }
    std::filesystem::current_path(startDir);
}

} // namespace
