// `zarvex run` over TCP to an endpoint that is not an IPv4 literal: an IPv6 address in
// brackets and a host name, against zarvex-unit listening there. The image must reach the
// unit intact, and the record names the host as given, without brackets. A port text with
// an unknown scheme is a usage error, never a path in the script's folder.

#include "run_rig.h"
#include "unit_model.h"

#include <QDir>
#include <QHostInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cstdio>

using namespace zarvex::test;

namespace {

// Why this machine cannot listen on `address`; empty when it can.
std::string cannotListenOn(const QHostAddress& address) {
    QTcpServer server;
    return server.listen(address, 0) ? std::string() : server.errorString().toStdString();
}

QString fnv1a64Hex(const QByteArray& bytes) {
    const std::uint64_t hash =
        zarvex::unit::fnv1a64(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return QString::fromLatin1(text);
}

struct EndpointCase {
    const char* name;
    QString listenOn;   // the unit's --listen-host
    QString portPrefix; // the --port text before the port number
    QString host;       // the record's link.host
};

void loadOver(const EndpointCase& c) {
    SCOPED_TRACE(c.name);
    RunFolder folder;
    const QByteArray image = folder.writeImage("fw.bin", 2000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    UnitProcess unit({"--tcp", "0", "--listen-host", c.listenOn});
    ASSERT_GT(unit.port(), 0) << unit.firstLine();
    const QString port = c.portPrefix + QString::number(unit.port());
    ZarvexRun run(folder.path(""),
                  {"load.sld", "-p", port, "-q", "--progress", "none", "--json", "result.json"});
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();

    const QJsonObject record = readJson(folder.path("result.json"));
    EXPECT_EQ(record.value("result").toString(), "ok");
    const QJsonObject link = record.value("link").toObject();
    EXPECT_EQ(link.value("kind").toString(), "tcp");
    EXPECT_EQ(link.value("host").toString(), c.host);
    EXPECT_EQ(link.value("port").toInt(), unit.port());

    ASSERT_TRUE(unit.waitForEvents("image", 1));
    const QJsonObject got = unit.events("image")[0];
    EXPECT_EQ(got.value("verdict").toString(), "ok");
    EXPECT_EQ(got.value("size").toInt(), image.size());
    EXPECT_EQ(got.value("fnv1a64").toString(), fnv1a64Hex(image)) << "the bytes the unit got";
}

TEST(RunEndpoint, LoadsOverAnIPv6Address) {
    if (const std::string why = cannotListenOn(QHostAddress::LocalHostIPv6); !why.empty())
        GTEST_SKIP() << "no IPv6 loopback (::1) on this machine: " << why;
    loadOver({"[::1]", "::1", "tcp://[::1]:", "::1"});
}

// The unit listens on the first address the name stands for here (::1 or 127.0.0.1,
// as the machine's hosts file says); the run looks the name up itself.
TEST(RunEndpoint, LoadsOverAHostName) {
    const QList<QHostAddress> addresses = QHostInfo::fromName("localhost").addresses();
    if (addresses.isEmpty())
        GTEST_SKIP() << "the name localhost stands for no address on this machine";
    loadOver({"localhost", addresses.first().toString(), "tcp://localhost:", "localhost"});
}

// A folder "foo:" with a file "x" beside the script: read as a path, foo://x would name it.
TEST(RunEndpoint, AnUnknownSchemeIsAUsageErrorNotAPath) {
    RunFolder folder;
    folder.writeImage("fw.bin", 100);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    ASSERT_TRUE(QDir(folder.path("")).mkdir("foo:"));
    folder.write("foo:/x", "not a port");
    ZarvexRun run(folder.path(""), {"load.sld", "--json", "result.json", "-p", "foo://x"});
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.exitCode(), 2) << run.stdErr().toStdString();
    EXPECT_EQ(readJson(folder.path("result.json")).value("result").toString(), "usage");
}

} // namespace
