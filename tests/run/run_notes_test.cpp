// What `zarvex run` says on stderr beside its summary: a port's quirk (a pseudo-terminal
// has no modem lines) only with -v.

#include "run_rig.h"

#include <gtest/gtest.h>

using namespace zarvex::test;

namespace {

TEST(RunNotes, APortsQuirkOnlyWithVerbose) {
    RunFolder folder;
    folder.writeImage("fw.bin", 500);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    UnitProcess unit({"--pty", "--loader-mode"});
    ASSERT_TRUE(unit.started());
    const QString port = QString::fromStdString(unit.where());
    for (const bool verbose : {false, true}) {
        QStringList args{"load.sld", "-p", port, "-q"};
        if (verbose)
            args << "-v";
        ZarvexRun run(folder.path(""), args);
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();
        EXPECT_EQ(run.stdErr().count("has no modem lines; CTS is taken as set"), verbose ? 1 : 0)
            << run.stdErr().toStdString();
    }
}

} // namespace
