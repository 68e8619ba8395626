// The pool tests; started with --pool-taker, this program is one taker of the exactly-once
// race (pool_race.h) instead.
#include "pool_race.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && QString(argv[1]) == zarvex::test::kTakerFlag)
        return zarvex::test::poolTakerMain(app.arguments().mid(2));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
