#pragma once
// The line's page over HTTP (cpp-httplib): its pages and API answered from a FleetReader on
// the library's worker threads, never on the thread that accepts connections; the token rule
// (Authorization: Bearer, or ?token= once, which sets an HttpOnly cookie and redirects to the
// URL without it); transcripts only from under a runs root. It only reads.

#include "app/record/results_target.h"
#include "app/serve/serve_options.h"

#include <QString>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zarvex {

struct FleetSetup {
    ResultsTarget target;
    std::string token;              // empty: no token asked for (loopback)
    std::vector<QString> runsRoots; // canonical folders
    std::chrono::milliseconds statementTimeout{5000};
};

class FleetServer {
public:
    explicit FleetServer(FleetSetup setup);
    ~FleetServer();
    FleetServer(const FleetServer&) = delete;
    FleetServer& operator=(const FleetServer&) = delete;

    // The port bound (the free one for port 0), or -1 with `error`.
    int bind(const ListenAddress& address, std::string& error);
    // Accepts connections until stop(); call on a thread of its own.
    void serve();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The transcript's canonical path when it lies under one of `roots` (links resolved); empty
// otherwise.
QString servableTranscript(const QString& path, const std::vector<QString>& roots);

} // namespace zarvex
