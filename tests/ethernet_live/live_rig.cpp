/*
 * Finds a refusing loopback port: listen on an ephemeral port, note its number, close it.
 */
#include "live_rig.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace zarvex::test {

int refusingPort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace zarvex::test
