#pragma once
// The command line of `zarvex serve [--results DB] [--listen HOST:PORT] [--token-file F]
// [--runs-root DIR]...`, and the rules that guard the page: anything but a loopback address
// needs a token, which comes from a file that only its owner may read.

#include <optional>
#include <string>
#include <vector>

namespace zarvex {

inline constexpr const char* kDefaultListen = "127.0.0.1:8717";

struct ListenAddress {
    std::string host;         // without brackets: 127.0.0.1, ::1, a name
    int port = 0;             // 0: a free port
    std::string text() const; // HOST:PORT, an IPv6 address in brackets
};

struct ServeOptions {
    std::string results; // empty: results.sqlite, as zarvex results
    ListenAddress listen;
    std::string tokenFile;
    std::vector<std::string> runsRoots;
    bool help = false;
};

struct ParsedServeOptions {
    ServeOptions options;
    std::string error; // empty when understood
};

// `args` after the word "serve".
ParsedServeOptions parseServeOptions(const std::vector<std::string>& args);

// HOST:PORT with HOST an IPv4 address, [IPv6] or a name; nullopt when it is none of these.
std::optional<ListenAddress> parseListenAddress(const std::string& text);

// True when every address that `host` names is a loopback address (127.0.0.0/8, ::1).
bool isLoopbackHost(const std::string& host);

// The token: the file's first line, trimmed. Empty with `error` when the file cannot be read,
// group or others may read it, or its first line is empty.
std::string readTokenFile(const std::string& path, std::string& error);

extern const char* const kServeUsageText;

} // namespace zarvex
