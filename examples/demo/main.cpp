// The demo host: initialises the library against a messaging service (the stand-in service in
// ./run demo), logs a user in, starts a conversation, taps a postback, registers a push token,
// uploads an image and a file and answers in a notification, and reports every step on its
// console; or shows the message list's pieces, in a window or as PNG files.
//
//   ORV_DEMO_JWT=<token> orv_demo --service http://127.0.0.1:<port> --user <external id>
//       [--second-run] [--integration <id>] [--timeout <seconds>]
//   orv_demo --window
//   ORV_DEMO_JWT=<token> orv_demo --window --service <url> --user <external id> [--snapshot <png>]
//   orv_demo --png <directory>
//
// The token comes from the environment, so that it shows in no process list.
#include "DemoHost.h"
#include "DemoShowcase.h"
#include "DemoWindow.h"

#include "platform/kit/Testing.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

namespace {

// The offscreen platform warns at every banner that it cannot mask or raise a window; the
// demo's console is for what the library does.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("This plugin does not support"))) {
        return;
    }
    std::fputs(qPrintable(qFormatLogMessage(type, context, text) + QLatin1Char('\n')), stderr);
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(quietMessages);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OrvDemo"));
    QCoreApplication::setApplicationName(QStringLiteral("OrvMessagingSdkDemo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Initialises the messaging library and reports what it does."));
    parser.addHelpOption();
    const QCommandLineOption service(
        QStringLiteral("service"), QStringLiteral("Configuration service base URL."), QStringLiteral("url"));
    const QCommandLineOption integration(QStringLiteral("integration"),
                                         QStringLiteral("Integration identifier."), QStringLiteral("id"),
                                         QStringLiteral("5963c0d619a30a2e00de36b8"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Seconds to wait for the result."),
                                     QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("External user identifier to log in."), QStringLiteral("id"),
                                  QStringLiteral("demo-user"));
    const QCommandLineOption secondRun(
        QStringLiteral("second-run"),
        QStringLiteral("Start again on the same device: find the stored user, log out."));
    const QCommandLineOption window(QStringLiteral("window"), QStringLiteral("Show the message list's pieces in a window; with --service, the library's conversation screen."));
    const QCommandLineOption png(QStringLiteral("png"),
                                 QStringLiteral("Write the message list's pieces as PNG files into a directory."),
                                 QStringLiteral("directory"));
    const QCommandLineOption snapshot(QStringLiteral("snapshot"),
                                      QStringLiteral("With --window and --service: write the conversation window to a PNG file, then quit."),
                                      QStringLiteral("file"));
    parser.addOptions({service, integration, timeout, user, secondRun, window, png, snapshot});
    parser.process(app);

    if (parser.isSet(png)) {
        // Fixed fonts and screen, so that the files look the same on every machine.
        if (!orv::platform::kit::testing::useDeterministicEnvironment()) {
            std::fputs("orv_demo: the DejaVu fonts are missing; the files use other fonts\n", stderr);
        }
        DemoShowcase showcase;
        return showcase.writePngs(parser.value(png)) ? 0 : 1;
    }
    if (parser.isSet(window) && !parser.isSet(service)) {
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
    options.externalId = parser.value(user);
    options.jwt = qEnvironmentVariable("ORV_DEMO_JWT");
    options.run = parser.isSet(secondRun) ? DemoHost::Run::Second : DemoHost::Run::First;
    if (options.jwt.isEmpty()) {
        std::fputs("orv_demo: ORV_DEMO_JWT must hold the user's token\n", stderr);
        return 2;
    }
    if (parser.isSet(window)) {
        // The real conversation screen, through the facade.
        DemoWindow demo({options.serviceUrl, options.integrationId, options.externalId, options.jwt,
                         parser.value(snapshot)});
        QTimer::singleShot(0, &demo, &DemoWindow::start);
        return app.exec();
    }
    DemoHost host(options);
    QTimer::singleShot(0, &host, &DemoHost::start);
    return app.exec();
}
