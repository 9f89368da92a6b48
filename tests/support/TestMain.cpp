// The shared main of every test executable: an offscreen QApplication, QStandardPaths in test
// mode, the en_US locale and UTC.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    orv::test::prepareTestProcess(QStringLiteral("OrvMessagingSdkTests"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
