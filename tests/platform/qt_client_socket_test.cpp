// The real TCP client against a QTcpServer on 127.0.0.1 (or ::1) in the same event loop.
// Only the loopback addresses are ever contacted; the one name looked up is "localhost".

#include "platform/qt_client_socket.h"
#include "platform_helpers.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace zarvex::test {
namespace {

// The fixture's server listens on IPv4 loopback. The client's handlers count connects and record
// each error code the client raises.
class ClientSocketTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, which the tests read back with serverPort().
    void SetUp() override { ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }

    // Connects the client and returns the server's end of the connection.
    QTcpSocket* connectClient(const std::string& host = "127.0.0.1") {
        client.setAddress(host);
        client.setPort(server.serverPort());
        std::string error;
        EXPECT_TRUE(client.open(&error)) << error;
        // open() returns before the connection exists. The pump runs events until the client's
        // connect handler has fired and the server has queued the accepted end.
        EXPECT_TRUE(pumpUntil(clock, [&] { return connects > 0 && server.hasPendingConnections(); }));
        QTcpSocket* peer = server.nextPendingConnection();
        EXPECT_NE(peer, nullptr);
        return peer;
    }
    // A port on 127.0.0.1 that refuses connections: one that was just free.
    static quint16 closedPort() {
        // The probe server is closed before the port is returned, so a connect to that port is
        // refused while nothing else takes it.
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

    QtClock clock;
    QTcpServer server;
    QtClientSocket client;
    int connects = 0;
    std::vector<int> errors;

public:
    // The handlers are installed in the constructor, before SetUp and before any test opens the
    // client. A test may replace them.
    ClientSocketTest() {
        client.onConnect = [this] { ++connects; };
        client.onError = [this](int& code) {
            errors.push_back(code);
            // The code is recorded first and then set to 0, the value that marks an error as
            // handled.
            code = 0;
        };
    }
};

// Each bad address or port must fail inside open() with an error text and leave the socket
// unconnected. The cases include short or long dotted quads, an octet over 255, a leading space, a
// bracketed IPv6, a hex octet and ports -1 and 65536.
TEST_F(ClientSocketTest, RefusesBadAddressOrPortWithoutAttempt) {
    const struct {
        const char* address;
        int port;
    } cases[] = {
        {"", 3000},           {"127.0.0", 3000},    {"127.0.0.1.5", 3000}, {"256.0.0.1", 3000},
        {"127..0.1", 3000},   {"a..b", 3000},       {" 127.0.0.1", 3000},  {"[::1]", 3000},
        {"127.0.0.1", -1},    {"127.0.0.1", 65536}, {"1-2.3.4.5", 3000},   {"0x7f.0.0.1", 3000},
        {"unit local", 3000}, {"::1", -1},          {"localhost", 65536},  {"unit/1", 3000},
    };
    for (const auto& c : cases) {
        client.setAddress(c.address);
        client.setPort(c.port);
        std::string error;
        EXPECT_FALSE(client.open(&error)) << c.address << ":" << c.port;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(client.state(), QAbstractSocket::UnconnectedState) << c.address;
    }
    // The condition never holds, so the event loop runs for the whole bounded wait. This gives any
    // queued connect or error time to reach a handler, and none may.
    pumpUntil(
        clock, [] { return false; }, 50);
    EXPECT_EQ(connects, 0);
    EXPECT_TRUE(errors.empty());
}

// A host name is looked up as part of the attempt, off the UI thread: open() returns at once
// and the connect event comes in a later pump, as for an address.
TEST_F(ClientSocketTest, AHostNameIsLookedUpAsPartOfTheAttempt) {
    QTcpSocket* peer = connectClient("localhost");
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(client.active());
    // address() keeps the name as it was set, not the address it resolved to.
    EXPECT_EQ(client.address(), "localhost");
    EXPECT_TRUE(errors.empty());
}

TEST(ClientSocketIPv6, AnIPv6LiteralConnects) {
    QTcpServer server;
    // The test is skipped instead of failed where the machine has no ::1.
    if (!server.listen(QHostAddress::LocalHostIPv6, 0))
        GTEST_SKIP() << "no IPv6 loopback (::1) on this machine: " << server.errorString().toStdString();
    QtClock clock;
    QtClientSocket client;
    client.setAddress("::1");
    client.setPort(server.serverPort());
    std::string error;
    ASSERT_TRUE(client.open(&error)) << error;
    EXPECT_TRUE(pumpUntil(clock, [&] { return client.active() && server.hasPendingConnections(); }));
    QTcpSocket* peer = server.nextPendingConnection();
    ASSERT_NE(peer, nullptr);
    // The peer's address shows the connection came over IPv6 loopback, not IPv4.
    EXPECT_EQ(peer->peerAddress(), QHostAddress(QHostAddress::LocalHostIPv6));
}

TEST_F(ClientSocketTest, ConnectsReadsAndSends) {
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(client.active());
    EXPECT_EQ(connects, 1);

    std::string got;
    client.onRead = [&] {
        // The buffer is sized from receiveLength() and then cut down to the count receiveBuf()
        // actually returned.
        std::string block(std::size_t(client.receiveLength()), '\0');
        block.resize(std::size_t(client.receiveBuf(block.data(), int(block.size()))));
        got += block;
    };
    peer->write("VER 2.06\r\n>");
    // 11 is the length of "VER 2.06\r\n>". The text may come in several read events, so the wait
    // checks the accumulated size.
    EXPECT_TRUE(pumpUntil(clock, [&] { return got.size() >= 11; }));
    EXPECT_EQ(got, "VER 2.06\r\n>");

    client.sendText("LOADR\r\n");
    QByteArray atServer;
    EXPECT_TRUE(pumpUntil(clock, [&] {
        // readAll() inside the condition gathers each piece the server has received so far.
        atServer += peer->readAll();
        return atServer.size() >= 7;
    }));
    EXPECT_EQ(atServer, "LOADR\r\n");
}

TEST_F(ClientSocketTest, APartlyReadBlockRaisesAnotherReadEvent) {
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    std::string got;
    client.onRead = [&] {
        // A handler with room for ten bytes, as a full reply buffer has.
        char room[10];
        // Only ten bytes are taken per event, so 100 bytes need at least ten read events. The
        // client must raise a new one while data remains, and receiveLength() ends at 0.
        got.append(room, std::size_t(client.receiveBuf(room, sizeof room)));
    };
    const std::string sent(100, 'r');
    peer->write(sent.data(), qint64(sent.size()));
    EXPECT_TRUE(pumpUntil(clock, [&] { return got.size() == sent.size(); })) << got.size();
    EXPECT_EQ(client.receiveLength(), 0);
}

TEST_F(ClientSocketTest, SendBufHoldsAtTheQueueLimitAndDeliversTheWholeBlock) {
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    // A 1 MiB block with a varying byte pattern, so a lost, repeated or reordered byte shows in
    // the comparison.
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = char((i * 131) >> 3);

    EXPECT_EQ(client.sendBuf(block.data(), int(block.size())), int(block.size()));
    // The whole block fills the send queue, so the next byte must get -1 ("would block") rather
    // than be dropped.
    EXPECT_EQ(client.sendBuf("z", 1), -1) << "a full send queue must say 'would block'";

    QByteArray atServer;
    EXPECT_TRUE(pumpUntil(
        clock,
        [&] {
            atServer += peer->readAll();
            return atServer.size() >= qint64(block.size());
        },
        20000));
    EXPECT_EQ(atServer.size(), qint64(block.size()));
    EXPECT_TRUE(atServer == QByteArray::fromStdString(block)) << "the block arrived altered";

    // Once the queue has drained, a one-byte send is accepted again.
    EXPECT_TRUE(pumpUntil(clock, [&] { return client.sendBuf("z", 1) == 1; }));
}

TEST_F(ClientSocketTest, ErrorsReachTheHandlerWithNonZeroCodes) {
    // A refused connection.
    client.setAddress("127.0.0.1");
    client.setPort(closedPort());
    ASSERT_TRUE(client.open(nullptr));
    // open() succeeded, so the refusal arrives only later, through onError.
    ASSERT_TRUE(pumpUntil(clock, [&] { return !errors.empty(); }));
    EXPECT_EQ(errors.front(), QtClientSocket::errorCode(QAbstractSocket::ConnectionRefusedError));
    EXPECT_FALSE(client.active());
    EXPECT_EQ(connects, 0);

    // The unit closing its end.
    errors.clear();
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    // The server closing its end must reach onError as RemoteHostClosedError and leave the client
    // inactive.
    peer->close();
    ASSERT_TRUE(pumpUntil(clock, [&] { return !errors.empty(); }));
    EXPECT_EQ(errors.front(), QtClientSocket::errorCode(QAbstractSocket::RemoteHostClosedError));
    EXPECT_FALSE(client.active());

    // Every mapped code must be non-zero, since 0 is how a handler marks an error as handled.
    for (auto e : {QAbstractSocket::ConnectionRefusedError, QAbstractSocket::RemoteHostClosedError,
                   QAbstractSocket::UnknownSocketError})
        EXPECT_NE(QtClientSocket::errorCode(e), 0) << "0 means 'handled'";
}

TEST_F(ClientSocketTest, TheErrorHandlerCanConnectAgain) {
    // As the link does after a first error: reconnect from inside the handler.
    client.onError = [&](int& code) {
        errors.push_back(code);
        code = 0;
        // The port is switched to the listening server inside the handler, so the reconnect from
        // onError succeeds. The test then expects exactly one error and one connect.
        client.setPort(server.serverPort());
        std::string error;
        EXPECT_TRUE(client.open(&error)) << error;
    };
    client.setAddress("127.0.0.1");
    client.setPort(closedPort());
    ASSERT_TRUE(client.open(nullptr));
    EXPECT_TRUE(pumpUntil(clock, [&] { return client.active(); }));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(connects, 1);
}

TEST_F(ClientSocketTest, CloseEndsTheConnectionAtOnce) {
    QTcpSocket* peer = connectClient();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(client.active());
    client.close();
    // close() takes effect at once, with no event loop pass needed.
    EXPECT_FALSE(client.active());
    // A closed socket returns 0, not -1, so a caller does not wait for room that will never come.
    EXPECT_EQ(client.sendBuf("abc", 3), 0) << "a closed socket never says 'would block'";
    // Sending on a closed socket must neither raise an error nor queue anything.
    client.sendText("lost");
    EXPECT_EQ(client.receiveLength(), 0);

    // The server sees the close; the client raises nothing of its own.
    EXPECT_TRUE(pumpUntil(clock, [&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
    // The client's own close raises no error, even though the server sees the connection end.
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(peer->readAll(), QByteArray());
}

} // namespace
} // namespace zarvex::test
