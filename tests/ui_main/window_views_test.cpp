// The windowed run put together as the program does it: the windows joined to the
// loader's composition root over the in-process links, the start-up sequence run by the
// main window's first show, keys reaching the unit it found, and Exit ending the run.

#include "app/loader/loader_app.h"
#include "app/record/recorded_runs.h"
#include "app/record/runs_folder.h"
#include "support/fake_links.h"
#include "support/recording_clock.h"
#include "ui/main_window.h"
#include "ui/terminal_view.h"
#include "ui/window_views.h"
#include "unit_model.h"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

// Automatic mode through the windows as the program puts them together: the run is recorded
// in the runs folder under XDG_DATA_HOME with the exit status `zarvex run` would have had,
// also when no port answers and the script never begins; the Runs entry lists it.
TEST(WindowViews, AutomaticRunIsRecordedAndListed) {
    struct Case {
        const char* name;
        bool unit;
        const char* result;
        int exitCode;
    };
    for (const Case c : {Case{"unit on COM1", true, "ok", 0}, Case{"no unit", false, "no-unit", 3}}) {
        QTemporaryDir folder;
        QTemporaryDir data;
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        const std::filesystem::path startDir = std::filesystem::current_path();
        std::filesystem::current_path(folder.path().toStdString());
        std::ofstream("LoaderDefault.ini")
            << "; test run\n[Serial]\nComPort=COM1\nBaud=38400\nData=8\nParity=0\nStop=1\n[Run]\n"
               "Script=auto.sld\nDir=.\nMode=AUTOMATIC\n";
        std::ofstream("app.bin") << std::string(3000, 'x');
        std::ofstream("auto.sld") << "_TC \"^M\"\n_LF app.bin\n_LA 8000\n_LV 1.0\n_LD\n";

        RecordingClock clock;
        FakeSerialPort port(clock);
        FakeClientSocket socket(clock);
        unit::UnitModel unitModel;
        port.existing = {};
        if (c.unit) {
            port.existing = {1};
            port.peers[1] = [&](std::string_view bytes) { return unitModel.receive(bytes); };
        }
        std::vector<int> exits;
        QStringList messages; // the message boxes, answered as they come
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                messages << box->text();
                box->close();
            }
        });
        answer.start(5);
        {
            WindowViewSet views;
            LoaderApp loader({clock, port, socket, views.op()}, views.parts(),
                             [&](int status) { exits.push_back(status); });
            views.start(loader);
            ASSERT_TRUE(QTest::qWaitFor([&] {
                clock.sleep(std::chrono::milliseconds(1)); // the end's timer is due
                clock.processMessages();
                return !exits.empty();
            })) << c.name
                << ": " << messages.join(" / ").toStdString();
            EXPECT_EQ(exits, std::vector<int>{0}) << c.name << ": the program's own status is unchanged";

            const std::vector<RecordedRun> runs = readRecordedRuns(runsFolder());
            ASSERT_EQ(runs.size(), 1u) << c.name << ": " << runsFolder();
            EXPECT_EQ(runs[0].state, RecordedRun::State::Recorded) << c.name;
            EXPECT_EQ(runs[0].script, "auto.sld") << c.name;
            EXPECT_EQ(runs[0].result, c.result) << c.name;
            EXPECT_EQ(runs[0].exitCode, c.exitCode) << c.name;
            EXPECT_FALSE(runs[0].transcript.empty()) << c.name;
            EXPECT_EQ(unitModel.images().size(), c.unit ? 1u : 0u) << c.name;

            mainWindow()->findChild<QAction*>("runsAction")->trigger();
            RunsWindow* listed = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* r = dynamic_cast<RunsWindow*>(w); r && r->isVisible())
                    listed = r;
            ASSERT_NE(listed, nullptr) << c.name;
            EXPECT_EQ(listed->shownRuns().size(), 1u) << c.name;
            views.stop();
        }
        std::filesystem::current_path(startDir);
        qputenv("XDG_DATA_HOME", oldData);
    }
}

// Closing the window in the middle of a run ends the process at once, from inside the
// run: the run is recorded first, as interrupted, and only once.
TEST(WindowViews, WindowClosedDuringARunLeavesAnInterruptedRecord) {
    QTemporaryDir folder;
    QTemporaryDir data;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    const std::filesystem::path startDir = std::filesystem::current_path();
    std::filesystem::current_path(folder.path().toStdString());
    std::ofstream("LoaderDefault.ini")
        << "; test run\n[Serial]\nComPort=COM1\nBaud=38400\nData=8\nParity=0\nStop=1\n[Run]\n"
           "Script=auto.sld\nDir=.\nMode=AUTOMATIC\n";
    std::ofstream("auto.sld") << "_TC \"^M\"\n_QC \"VER\"\n_SC \"AFTER\"\n";

    RecordingClock clock;
    FakeSerialPort port(clock);
    FakeClientSocket socket(clock);
    unit::UnitModel unitModel;
    std::vector<int> exits;
    bool closed = false;
    port.existing = {1};
    port.peers[1] = [&](std::string_view bytes) {
        // The query of the script's second line: the operator closes the window.
        if (!closed && std::string_view(bytes).find("VER") != std::string_view::npos) {
            closed = true;
            mainWindow()->close();
        }
        return unitModel.receive(bytes);
    };
    QStringList messages; // the message boxes, answered as they come
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            messages << box->text();
            box->close();
        }
    });
    answer.start(5);
    {
        WindowViewSet views;
        LoaderApp loader({clock, port, socket, views.op()}, views.parts(),
                         [&](int status) { exits.push_back(status); });
        views.start(loader);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            clock.sleep(std::chrono::milliseconds(1));
            clock.processMessages();
            return closed && !exits.empty();
        })) << messages.join(" / ").toStdString();
        // Here the process would have ended; the run's own end that follows in the test
        // makes no second record.
        QTest::qWait(20);
        clock.sleep(std::chrono::milliseconds(1));
        clock.processMessages();
        const std::vector<RecordedRun> runs = readRecordedRuns(runsFolder());
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].result, "interrupted");
        EXPECT_EQ(runs[0].exitCode, 130);
        EXPECT_EQ(exits.front(), 0) << "the program's own status is unchanged";
        views.stop();
    }
    std::filesystem::current_path(startDir);
    qputenv("XDG_DATA_HOME", oldData);
}

} // namespace
