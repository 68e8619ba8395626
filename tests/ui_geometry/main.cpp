// The windows' geometry on a real screen of 1366x768, the smallest a station's desk has: an
// Xvfb of that size started here on a free display, the xcb platform on it, and a private
// settings folder, so that no size remembered elsewhere leaks in or out.

#include "support/x_server.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    zarvex::test::XServer x;
    QString error;
    if (!x.start(error, "1366x768x24")) {
        std::cerr << error.toStdString() << std::endl;
        return 1;
    }
    const QTemporaryDir settings;
    qputenv("DISPLAY", x.display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "WAYLAND_DISPLAY"})
        qunsetenv(name);
    int status = 1;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
