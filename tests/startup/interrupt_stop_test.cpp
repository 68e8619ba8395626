// Ctrl-C and the other signals raised in this process, with the event loop running: each
// run counts its Ctrl-Cs afresh, a second one in the same run ends the program (or hands
// the end over), and so do signals that pile up before the loop has seen the first. Ends of the program run
// in a child (death tests), where the exit status tells what happened.

#include "app/common/interrupt_stop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

using namespace zarvex;

namespace {

constexpr int kEndedNow = 77; // the status of an end at once in these tests

// Runs the event loop until `done` holds or two seconds pass.
bool loopUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return done();
}

struct InterruptRig {
    StopToken stop;
    int stops = 0;
    InterruptStop interrupt{stop, InterruptActions{[this] {
                                                       ++stops;
                                                       stop.request();
                                                   },
                                                   kEndedNow, nullptr, nullptr}};

    // A signal, and the loop until its stop has been handled.
    bool signalAndDrain(int signal) {
        const int before = stops;
        std::raise(signal);
        return loopUntil([&] { return stops > before; });
    }
};

TEST(InterruptStopDeathTest, EachRunCountsItsCtrlCAfresh) {
    // One Ctrl-C in each of three runs: every one only stops its run.
    EXPECT_EXIT(
        {
            InterruptRig rig;
            for (int run = 1; run <= 3; ++run) {
                rig.stop.clear(); // a run starts
                if (!rig.signalAndDrain(SIGINT))
                    std::_Exit(1);
            }
            std::_Exit(rig.stops == 3 && InterruptStop::signalSeen() == SIGINT ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(InterruptStopDeathTest, SecondSignalOfOneRunEndsTheProgram) {
    struct Case {
        const char* name;
        int first;
        int second;
        bool drainFirst; // the loop sees the first signal before the second comes
    };
    const std::vector<Case> cases = {
        {"Ctrl-C twice in one run", SIGINT, SIGINT, true},
        {"Ctrl-C, then SIGTERM in the same run", SIGINT, SIGTERM, true},
        {"two Ctrl-Cs before the loop has seen the first", SIGINT, SIGINT, false},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                InterruptRig rig;
                std::raise(c.first);
                if (c.drainFirst && !loopUntil([&] { return rig.stops == 1; }))
                    std::_Exit(1);
                std::raise(c.second);
                loopUntil([] { return false; });
                std::_Exit(3); // still running
            },
            ::testing::ExitedWithCode(kEndedNow), "Interrupted twice: ending now")
            << c.name;
    }
}

// With onSecond the second signal of a run hands the end over (a run then writes its record
// first), even when both came before the loop saw the first; only a third that comes before
// the loop has read them ends the program at once.
TEST(InterruptStopDeathTest, SecondSignalHandsTheEndOver) {
    constexpr int kHandedOver = 55;
    struct Case {
        const char* name;
        int raised;
        bool drainFirst;
        int status;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"Ctrl-C twice in one run", 2, true, kHandedOver, "Interrupted twice: ending now"},
        {"two Ctrl-Cs before the loop has seen the first", 2, false, kHandedOver,
         "Interrupted twice: ending now"},
        {"three before the loop has seen the first", 3, false, kEndedNow,
         "Interrupted three times while busy"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                StopToken stop;
                int stops = 0;
                InterruptStop interrupt(
                    stop, InterruptActions{[&] {
                                               ++stops;
                                               stop.request();
                                           },
                                           kEndedNow, nullptr,
                                           [&](int) { std::_Exit(stops == 1 ? kHandedOver : 1); }});
                std::raise(SIGINT);
                if (c.drainFirst && !loopUntil([&] { return stops == 1; }))
                    std::_Exit(1);
                for (int i = 1; i < c.raised; ++i)
                    std::raise(SIGINT);
                loopUntil([] { return false; });
                std::_Exit(3); // still running
            },
            ::testing::ExitedWithCode(c.status), c.said)
            << c.name;
    }
}

TEST(InterruptStopDeathTest, TerminationSignalsStopAndHandOver) {
    // With onTerminate, SIGTERM and SIGHUP stop the run and hand the end of the program over,
    // even while a stop from a Ctrl-C stands.
    for (const int signal : {SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                StopToken stop;
                int stops = 0;
                int terminatedBy = 0;
                InterruptStop interrupt(stop, InterruptActions{[&] {
                                                                   ++stops;
                                                                   stop.request();
                                                               },
                                                               kEndedNow, [&](int s) { terminatedBy = s; },
                                                               nullptr});
                std::raise(SIGINT);
                loopUntil([&] { return stops == 1; });
                std::raise(signal);
                loopUntil([&] { return terminatedBy != 0; });
                std::_Exit(stops == 2 ? 100 + terminatedBy : 1);
            },
            ::testing::ExitedWithCode(100 + signal), "")
            << signal;
    }
}

} // namespace
