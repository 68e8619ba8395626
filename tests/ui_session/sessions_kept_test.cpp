// The Session window as the program wires it, over real links: a serial session and then an
// Ethernet one (zarvex-unit on TCP), chosen through the window's Other port, and chosen as an
// operator does, a COM entry of the menu and then the Ethernet dialog's Connect, with the
// window open throughout, opened after, or closed and opened again. The earlier session stays.

#include "app/loader/loader_app.h"
#include "app/loader/other_port.h"
#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "support/com_mapping.h"
#include "support/unit_process.h"
#include "ui/ethernet_dialog.h"
#include "ui/main_window.h"
#include "ui/other_port_dialog.h"
#include "ui/session_window.h"
#include "ui/terminal_view.h"
#include "ui/window_views.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

using namespace zarvex;
using namespace zarvex::test;

namespace {

template <typename W> W* shownWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<W*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

// Chooses `port` in the Other port dialog, as the operator does.
void chooseOtherPort(MainWindow& window, const std::string& port) {
    QTimer::singleShot(0, [port] {
        if (auto* dialog = qobject_cast<OtherPortDialog*>(QApplication::activeModalWidget())) {
            dialog->setPortText(QString::fromStdString(port));
            dialog->findChild<QPushButton*>("openButton")->click();
        }
    });
    window.findChild<QAction*>("otherPortAction")->trigger();
}

// Types a line into the terminal and waits until the unit's answer holding `reply` is shown.
bool ask(MainWindow& window, const char* line, const QString& reply) {
    QTest::keyClicks(&window.terminal(), line);
    QTest::keyClick(&window.terminal(), Qt::Key_Return);
    return QTest::qWaitFor([&] { return window.terminal().screenText().contains(reply); }, 10000);
}

TEST(SessionWindow, KeepsTheEarlierSerialSessionWhenAnEthernetOneBegins) {
    UnitProcess unit({"--tcp", "0", "--version", "3.14"});
    ASSERT_TRUE(unit.started()) << unit.firstLine();
    QTemporaryDir folder; // no settings file: start-up on its defaults
    const std::filesystem::path startDir = std::filesystem::current_path();
    std::filesystem::current_path(folder.path().toStdString());
    ComMapping map{{}};
    {
        WindowViewSet views;
        QtClock clock;
        QtSerialPort local(clock);
        SwitchableSerialPort port(clock, local);
        QtClientSocket socket;
        LoaderApp loader({clock, port, socket, views.op()}, views.parts(), [](int) {});
        views.offerOtherPorts(port, local);
        views.start(loader);
        MainWindow* window = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (window = shownWindow<MainWindow>()) != nullptr; }));

        chooseOtherPort(*window, "sim:version=4.2");
        ASSERT_TRUE(ask(*window, "VER", "4.2")) << window->terminal().screenText().toStdString();
        window->findChild<QAction*>("sessionAction")->trigger();
        auto* session = shownWindow<SessionWindow>();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->shownText().contains("4.2"); }));

        chooseOtherPort(*window, "tcp://127.0.0.1:" + std::to_string(unit.port()));
        ASSERT_TRUE(ask(*window, "VER", "3.14")) << window->terminal().screenText().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return session->shownText().contains("3.14"); }))
            << session->shownText().toStdString();
        EXPECT_TRUE(session->shownText().contains("4.2")) << "the serial session is still there:\n"
                                                          << session->shownText().toStdString();
        views.stop();
    }
    std::filesystem::current_path(startDir);
}

// The operator's own path: a COM entry of the menu on a serial unit, then the Ethernet
// dialog's Connect to a unit on TCP, with the Session window open before or opened after.
enum class Opened { Throughout, AfterTheConnect, ClosedAndReopened };
class OperatorPaths : public ::testing::TestWithParam<Opened> {};

TEST_P(OperatorPaths, KeepTheSerialSessionThroughAnEthernetConnect) {
    const Opened opened = GetParam();
    const bool openBefore = opened != Opened::AfterTheConnect;
    UnitProcess serial({"--pty", "--version", "4.2"});
    ASSERT_TRUE(serial.started()) << serial.firstLine();
    UnitProcess tcp({"--tcp", "0", "--version", "3.14"});
    ASSERT_TRUE(tcp.started()) << tcp.firstLine();
    QTemporaryDir folder;
    const std::filesystem::path startDir = std::filesystem::current_path();
    std::filesystem::current_path(folder.path().toStdString());
    ComMapping map{{{1, serial.where()}}};
    {
        WindowViewSet views;
        QtClock clock;
        QtSerialPort local(clock);
        SwitchableSerialPort port(clock, local);
        QtClientSocket socket;
        LoaderApp loader({clock, port, socket, views.op()}, views.parts(), [](int) {});
        views.offerOtherPorts(port, local);
        views.start(loader);
        MainWindow* window = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (window = shownWindow<MainWindow>()) != nullptr; }));

        window->findChild<QAction*>("com1Action")->trigger();
        ASSERT_TRUE(ask(*window, "VER", "4.2")) << window->terminal().screenText().toStdString();
        SessionWindow* session = nullptr;
        QString serialText; // what the window showed of the serial session
        if (openBefore) {
            window->findChild<QAction*>("sessionAction")->trigger();
            session = shownWindow<SessionWindow>();
            ASSERT_NE(session, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return session->shownText().contains("4.2"); }));
            serialText = session->shownText();
            if (opened == Opened::ClosedAndReopened)
                session->close();
        }

        window->findChild<QAction*>("connectAction")->trigger();
        auto* dialog = shownWindow<EthernetDialog>();
        ASSERT_NE(dialog, nullptr);
        const char* address[] = {"127", "0", "0", "1"};
        for (int box = 0; box < 4; ++box)
            dialog->setAddressBox(box, address[box]);
        dialog->setPortBox(std::to_string(tcp.port()));
        dialog->findChild<QPushButton*>("connectButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return socket.active(); }, 10000));
        ASSERT_TRUE(ask(*window, "VER", "3.14")) << window->terminal().screenText().toStdString();
        if (opened != Opened::Throughout) {
            window->findChild<QAction*>("sessionAction")->trigger();
            session = shownWindow<SessionWindow>();
            ASSERT_NE(session, nullptr);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return session->shownText().contains("3.14"); }))
            << session->shownText().toStdString();
        EXPECT_TRUE(session->shownText().contains("4.2")) << "the serial session is still there:\n"
                                                          << session->shownText().toStdString();
        // Nothing of the serial session is dropped or changed: the Ethernet text follows it.
        EXPECT_TRUE(session->shownText().startsWith(serialText)) << "before the connect:\n"
                                                                 << serialText.toStdString() << "\nafter:\n"
                                                                 << session->shownText().toStdString();
        views.stop();
    }
    std::filesystem::current_path(startDir);
}

INSTANTIATE_TEST_SUITE_P(SessionWindow, OperatorPaths,
                         ::testing::Values(Opened::Throughout, Opened::AfterTheConnect,
                                           Opened::ClosedAndReopened));

} // namespace
