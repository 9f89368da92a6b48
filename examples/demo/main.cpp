// The demo host: initialises the library against a messaging service (the stand-in service in
// ./run demo) and reports every step on its console; or shows the message list's pieces, in a
// window or as PNG files.
//
//   orv_demo --service http://127.0.0.1:<port> [--integration <id>] [--timeout <seconds>]
//   orv_demo --window
//   orv_demo --png <directory>
#include "DemoHost.h"
#include "DemoShowcase.h"

#include "platform/kit/Testing.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OrvDemo"));
    QCoreApplication::setApplicationName(QStringLiteral("OrvMessagingSdkDemo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Initialises the messaging library and reports what it does."));
    parser.addHelpOption();
    const QCommandLineOption service(QStringLiteral("service"), QStringLiteral("Configuration service base URL."),
                                     QStringLiteral("url"));
    const QCommandLineOption integration(QStringLiteral("integration"), QStringLiteral("Integration identifier."),
                                         QStringLiteral("id"), QStringLiteral("5963c0d619a30a2e00de36b8"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("Seconds to wait for the result."),
                                     QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption window(QStringLiteral("window"), QStringLiteral("Show the message list's pieces in a window."));
    const QCommandLineOption png(QStringLiteral("png"),
                                 QStringLiteral("Write the message list's pieces as PNG files into a directory."),
                                 QStringLiteral("directory"));
    parser.addOptions({service, integration, timeout, window, png});
    parser.process(app);

    if (parser.isSet(png)) {
        // Fixed fonts and screen, so that the files look the same on every machine.
        if (!orv::platform::kit::testing::useDeterministicEnvironment()) {
            std::fputs("orv_demo: the DejaVu fonts are missing; the files use other fonts\n", stderr);
        }
        DemoShowcase showcase;
        return showcase.writePngs(parser.value(png)) ? 0 : 1;
    }
    if (parser.isSet(window)) {
        DemoShowcase showcase;
        showcase.showWindow();
        return app.exec();
    }
    if (!parser.isSet(service)) {
        std::fputs("orv_demo: --service is required\n", stderr);
        return 2;
    }

    DemoHost::Options options;
    options.serviceUrl = parser.value(service);
    options.integrationId = parser.value(integration);
    options.timeoutSeconds = qMax(1, parser.value(timeout).toInt());
    DemoHost host(options);
    QTimer::singleShot(0, &host, &DemoHost::start);
    return app.exec();
}
