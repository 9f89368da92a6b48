// The main of the headless tests: a plain QCoreApplication, as a host without a GUI runs it,
// with QStandardPaths in test mode, the en_US locale and UTC.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    orv::test::prepareTestProcess(QStringLiteral("OrvMessagingSdkHeadlessTests"));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
