/*
 * Runs the serve command. It parses the options, turns them into a FleetSetup, binds the server,
 * accepts connections on a second thread, and waits on the calling thread for SIGINT or SIGTERM
 * before stopping. Option and setup problems exit with 2, a failed bind with 1, and a stop by
 * signal with 0.
 */
#include "app/serve/serve_command.h"

#include "app/serve/fleet_server.h"
#include "app/serve/serve_options.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace zarvex {

namespace {

constexpr const char* kWho = "zarvex serve";

int usageFault(const std::string& problem) {
    std::cerr << kWho << ": " << problem << "\nTry 'zarvex serve --help'." << std::endl;
    return 2;
}

// The setup from the command line: the database, the token, the runs roots; empty `problem`
// when all is well.
FleetSetup setupOf(const ServeOptions& o, std::string& problem) {
    FleetSetup setup;
    // Each failed step returns at once and leaves the rest of the setup at its defaults. The
    // caller decides by whether `problem` is set.
    const auto target = readResultsTarget(o.results.empty() ? "results.sqlite" : o.results, problem);
    if (!target)
        return setup;
    setup.target = *target;
    // A token file is demanded only for a host that is not loopback. When one is given, it is used
    // even on loopback.
    if (!o.tokenFile.empty()) {
        setup.token = readTokenFile(o.tokenFile, problem);
        if (setup.token.empty())
            return setup;
    } else if (!isLoopbackHost(o.listen.host)) {
        problem = "--listen " + o.listen.text() +
                  " is not a loopback address: whoever reaches it would see the line's records, so it needs "
                  "--token-file F (a file only its owner may read, the token on its first line)";
        return setup;
    }
    for (const std::string& root : o.runsRoots) {
        // canonicalFilePath() resolves links and is empty for a path that does not exist, so every
        // root kept is an existing real folder.
        const QString canonical = QFileInfo(QString::fromStdString(root)).canonicalFilePath();
        if (canonical.isEmpty() || !QFileInfo(canonical).isDir()) {
            problem = "--runs-root " + root + ": there is no folder here";
            return setup;
        }
        setup.runsRoots.push_back(canonical);
    }
    return setup;
}

} // namespace

int serveCommand(const std::vector<std::string>& args) {
    const ParsedServeOptions parsed = parseServeOptions(args);
    if (!parsed.error.empty())
        return usageFault(parsed.error);
    if (parsed.options.help) {
        std::cout << kServeUsageText;
        return 0;
    }
    std::string problem;
    const FleetSetup setup = setupOf(parsed.options, problem);
    if (!problem.empty()) {
        std::cerr << kWho << ": " << problem << std::endl;
        return 2;
    }
    // SIGINT and SIGTERM are taken by this thread alone, with sigwait, once the server runs;
    // the server's threads, started after this, inherit the blocked set.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The signals are blocked before FleetServer is built and before any thread starts. Without
    // this, a signal would take its default action and end the process instead of reaching
    // sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    FleetServer server(setup);
    std::string error;
    const int port = server.bind(parsed.options.listen, error);
    if (port < 0) {
        std::cerr << kWho << ": " << error << std::endl;
        return 1;
    }
    std::thread accepting([&server] { server.serve(); });
    // With port 0, the printed URL shows the port that bind() actually chose.
    ListenAddress bound = parsed.options.listen;
    bound.port = port;
    std::cerr << kWho << ": http://" << bound.text() << "/" << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    // stop() lets serve() return, so the accepting thread can be joined before the server is
    // destroyed.
    server.stop();
    accepting.join();
    return 0;
}

} // namespace zarvex
