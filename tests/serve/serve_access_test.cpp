// Who may read the line's page: the listen address and the token rules, the command line
// refused before anything listens, and a token taken from a header, a link or a cookie.

#include "app/serve/serve_options.h"
#include "serve/serve_rig.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zarvex::test {
namespace {

// Each text must either parse to a host and a port from 0 to 65535 or be refused. An IPv6 host
// must be in brackets, and the brackets are dropped from the parsed host.
TEST(ServeOptions, ListenAddresses) {
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:8717", true, "127.0.0.1", 8717},
        {"[::1]:0", true, "::1", 0},
        {"localhost:9000", true, "localhost", 9000},
        {"0.0.0.0:65535", true, "0.0.0.0", 65535},
        {"::1:8717", false, "", 0},  // IPv6 goes in brackets
        {"[::1:8717", false, "", 0}, // unclosed
        {"[not-v6]:80", false, "", 0},
        {"127.0.0.1", false, "", 0}, // no port
        {"127.0.0.1:", false, "", 0},
        {":8717", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:80x", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},
        {"a b:80", false, "", 0},
    };
    for (const Case& c : cases) {
        const auto parsed = parseListenAddress(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        // Host and port are compared only for valid cases; an invalid text that is wrongly
        // accepted fails on has_value alone.
        if (parsed && c.valid) {
            EXPECT_EQ(parsed->host, c.host) << c.text;
            EXPECT_EQ(parsed->port, c.port) << c.text;
        }
    }
    // text() puts the brackets back around an IPv6 host, so parsing and printing give the same
    // text again.
    EXPECT_EQ(parseListenAddress("[::1]:8717")->text(), "[::1]:8717");
}

TEST(ServeOptions, LoopbackHosts) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    for (const char* host : {"0.0.0.0", "::", "10.0.0.1", "192.0.2.7", "no-such-host.invalid"})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
}

TEST(ServeOptions, ATokenNeverOnTheCommandLine) {
    EXPECT_NE(parseServeOptions({"--token", "secret"}).error.find("--token-file"), std::string::npos);
    EXPECT_NE(parseServeOptions({"--listen"}).error, "");
    EXPECT_NE(parseServeOptions({"--listen", "nowhere"}).error, "");
    const auto parsed = parseServeOptions({"--runs-root", "/a", "--runs-root", "/b"});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.runsRoots.size(), 2u);
    EXPECT_EQ(parseServeOptions({}).options.listen.text(), "127.0.0.1:8717");
}

class ServeAccessTest : public ::testing::Test {
protected:
    // Each call writes a new file (token1, token2, …) and then sets its mode. Failures are
    // reported with EXPECT, so the caller still gets the path.
    QString tokenFile(const QByteArray& text, QFile::Permissions mode) {
        const QString path = dir_.filePath(QString("token%1").arg(++files_));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        EXPECT_TRUE(file.setPermissions(mode));
        return path;
    }

    QTemporaryDir dir_;
    int files_ = 0;
};

// Each bad command line must make start fail with status 2 and a message that holds the given
// phrase.
TEST_F(ServeAccessTest, RefusedBeforeListening) {
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    struct Case {
        const char* what;
        QStringList args;
        const char* said;
    };
    // The cases require a token file for any non-loopback address, and refuse a token file that
    // the group or others can read. The token is the first line, trimmed, so a blank first line
    // holds none even with text below it.
    const std::vector<Case> cases = {
        {"a public address without a token file", {"--listen", "0.0.0.0:0"}, "not a loopback address"},
        {"an IPv6 public address without a token file", {"--listen", "[::]:0"}, "not a loopback address"},
        {"a token file others may read",
         {"--listen", "0.0.0.0:0", "--token-file", tokenFile("s3cret\n", ownerOnly | QFile::ReadOther)},
         "group or others may read it"},
        {"a token file the group may read",
         {"--token-file", tokenFile("s3cret\n", ownerOnly | QFile::ReadGroup)},
         "group or others may read it"},
        {"an empty token", {"--token-file", tokenFile("  \nsecond line\n", ownerOnly)}, "holds no token"},
        {"no token file", {"--token-file", dir_.filePath("missing")}, "cannot read it"},
        {"a token on the command line", {"--token", "s3cret"}, "--token-file"},
        {"a runs root that is not a folder", {"--runs-root", dir_.filePath("missing")}, "no folder here"},
        {"a password in the URL", {"--results", "postgresql://u:pw@h/db"}, "password"},
    };
    for (const Case& c : cases) {
        ServeProcess serve;
        EXPECT_FALSE(serve.start(c.args)) << c.what;
        EXPECT_EQ(serve.status(), 2) << c.what;
        EXPECT_NE(serve.said().indexOf(c.said), -1) << c.what << ": " << serve.said().toStdString();
    }
}

TEST_F(ServeAccessTest, EveryRequestCarriesTheToken) {
    const QString db = dir_.filePath("line.sqlite");
    std::string error;
    ASSERT_TRUE(fillFixture(db.toStdString(), {}, error)) << error;
    // Spaces around the token in the file are trimmed, so the token is "s3cret-token", and a
    // bearer that sends the spaces is refused.
    const QString token = tokenFile("  s3cret-token \n", QFile::ReadOwner | QFile::WriteOwner);
    ServeProcess serve;
    ASSERT_TRUE(serve.start({"--results", db, "--listen", "0.0.0.0:0", "--token-file", token}))
        << serve.said().toStdString();
    const int port = serve.port();
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::string> headers;
        int status;
    };
    const std::vector<Case> cases = {
        {"no token", "/api/runs", {}, 401},
        {"no token, a page", "/", {}, 401},
        {"no token, the metrics", "/metrics", {}, 401},
        {"a wrong bearer", "/api/runs", {"Authorization: Bearer wrong"}, 401},
        {"the token with its spaces", "/api/runs", {"Authorization: Bearer  s3cret-token "}, 401},
        {"the bearer", "/api/runs", {"Authorization: Bearer s3cret-token"}, 200},
        {"a wrong cookie", "/", {"Cookie: zarvex_token=wrong"}, 401},
        {"the cookie", "/runs", {"Cookie: other=1; zarvex_token=s3cret-token"}, 200},
        {"a wrong token in the link", "/runs?token=wrong", {}, 401},
    };
    // Every path needs the token, pages and metrics included. A bearer header and a zarvex_token
    // cookie among other cookies are both accepted.
    for (const Case& c : cases)
        EXPECT_EQ(httpGet(port, c.path, c.headers).status, c.status) << c.what;
    // The token in the link once: a cookie that scripts cannot read, and the same URL without it.
    const HttpAnswer link = httpGet(port, "/runs?station=A&token=s3cret-token");
    // The 303 answer drops only the token parameter and keeps the rest of the query.
    EXPECT_EQ(link.status, 303);
    EXPECT_EQ(link.location, "/runs?station=A");
    EXPECT_NE(link.setCookie.find("zarvex_token=s3cret-token"), std::string::npos);
    EXPECT_NE(link.setCookie.find("HttpOnly"), std::string::npos);
    // The redirect stays on this server, whatever the path looks like.
    EXPECT_EQ(httpGet(port, "//evil.example/x?token=s3cret-token").location, "/evil.example/x");
    // The path holds an encoded CR LF. It must still redirect, and the line end must not start a
    // second Set-Cookie in the answer.
    const HttpAnswer injected = httpGet(port, "/a%0d%0aSet-Cookie:%20x=1?token=s3cret-token");
    EXPECT_EQ(injected.status, 303);
    EXPECT_EQ(injected.setCookie.find("x=1"), std::string::npos) << "a line end in the path made no header";
    EXPECT_EQ(serve.stop(), 0);
}

// The first serve listens on [::1]:0 and prints its URL with the brackets. The second gets a real
// port. A third that asks for the second's port must exit with status 1, not the status 2 of a
// refused command line.
TEST_F(ServeAccessTest, ListensOnAFreePortAndEndsOnSigterm) {
    const QString db = dir_.filePath("line.sqlite");
    std::string error;
    ASSERT_TRUE(fillFixture(db.toStdString(), {}, error)) << error;
    ServeProcess first;
    ASSERT_TRUE(first.start({"--results", db, "--listen", "[::1]:0"})) << first.said().toStdString();
    EXPECT_NE(first.said().indexOf("http://[::1]:"), -1) << first.said().toStdString();
    ServeProcess second;
    ASSERT_TRUE(second.start({"--results", db})) << second.said().toStdString();
    EXPECT_NE(second.port(), 0);
    EXPECT_EQ(httpGet(second.port(), "/api/stations").status, 200);
    ServeProcess taken;
    EXPECT_FALSE(taken.start({"--results", db, "--listen", "127.0.0.1:" + QString::number(second.port())}));
    EXPECT_EQ(taken.status(), 1) << taken.said().toStdString();
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
}

} // namespace
} // namespace zarvex::test
