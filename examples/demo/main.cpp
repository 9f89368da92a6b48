// The demo host: initialises the library against a messaging service (the stand-in service in
// ./run demo), logs a user in, holds a conversation (sends, the agent's typing and replies, read
// marks, a dropped WebSocket), taps a postback, registers a push token, uploads an image and a
// file and answers in a notification, and reports every step on its console. With --window it
// opens a host application's window in which the library presents its screens; with --window
// --png it runs a scripted tour of that window and writes a picture after each step.
//
//   ORV_DEMO_JWT=<token> orv_demo --service http://127.0.0.1:<port> --user <external id>
//       [--second-run] [--integration <id>] [--timeout <seconds>]
//   ORV_DEMO_JWT=<token> orv_demo --service <url> --user <external id> --window [--png <directory>]
//
// The token comes from the environment, so that it shows in no process list.
#include "DemoHost.h"
#include "DemoTour.h"
#include "DemoWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

namespace {

// The offscreen platform warns at every banner that it cannot mask or raise a window, and the
// browser engine describes its set-up; the demo's console is for what the library does.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("This plugin does not support"))) {
        return;
    }
    // The browser engine describes its set-up at length; only its warnings are kept.
    if (type == QtInfoMsg && qstrcmp(context.category, "qt.webenginecontext") == 0) {
        return;
    }
    std::fputs(qPrintable(qFormatLogMessage(type, context, text) + QLatin1Char('\n')), stderr);
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(quietMessages);
    // The tour's pictures look the same on every machine: fixed font metrics (its fonts and
    // screen are fixed once the application runs), drawn at twice the size as on a phone.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--png") == 0) {
            qputenv("QT_FONT_DPI", "96");
            qputenv("QT_SCALE_FACTOR", "2");
        }
    }
    // The library's web views need the contexts shared before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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
    const QCommandLineOption window(QStringLiteral("window"),
                                    QStringLiteral("Open the host's window, in which the library presents its screens."));
    const QCommandLineOption png(QStringLiteral("png"),
                                 QStringLiteral("With --window: run the window's scripted tour and write a picture after "
                                                "each step into the directory."),
                                 QStringLiteral("directory"));
    parser.addOptions({service, integration, timeout, user, secondRun, window, png});
    parser.process(app);

    if (parser.isSet(png) && !parser.isSet(window)) {
        std::fputs("orv_demo: --png goes with --window\n", stderr);
        return 2;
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
        const DemoHostWindow::Login login{options.serviceUrl, options.integrationId, options.externalId, options.jwt};
        if (parser.isSet(png)) {
            DemoTour tour(login, parser.value(png));
            QTimer::singleShot(0, &tour, &DemoTour::start);
            return app.exec();
        }
        DemoWindow demo(login);
        QTimer::singleShot(0, &demo, &DemoWindow::start);
        return app.exec();
    }
    DemoHost host(options);
    QTimer::singleShot(0, &host, &DemoHost::start);
    return app.exec();
}
