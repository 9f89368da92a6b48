// The shared main of every test executable: an offscreen QApplication, QStandardPaths in test
// mode, the en_US locale and UTC; for views, the DejaVu fonts, a fixed screen, instant
// animations and a manual display link.
#include "platform/kit/Testing.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    orv::test::prepareTestProcess(QStringLiteral("OrvMessagingSdkTests"));
    // Kit fonts use pixel sizes; a fixed DPI keeps anything sized in points the same too.
    qputenv("QT_FONT_DPI", "96");
    // The web view's engine shares its GL contexts with the application's: asked before the
    // application exists, as the engine requires.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (!orv::platform::kit::testing::useDeterministicEnvironment()) {
        qWarning("DejaVu Sans was not found: text metrics and screenshots will differ.");
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
