// Test entry for tests without windows: a core application object so queued signals and threads work.
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    test_support::prepare_process();
    return RUN_ALL_TESTS();
}
