/*
 * Drives the application object, the bundle lookup and the link opener from the outside and checks
 * what a host would see. Much of what is touched is process-wide: the default notification center,
 * Qt's application metadata, the bundle path override and the URL recorder. Tests that change such
 * state put it back or clear it before they end, because later tests in the same process would
 * otherwise read it. File lookups run against temporary directories filled by the test itself.
 */
#include "platform/app/Application.h"
#include "platform/app/Bundle.h"
#include "platform/app/UrlOpener.h"
#include "platform/core/NotificationCenter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

using namespace orv::platform;

// The state is read inside the observer, so the test also fixes an order: the application must
// change its state before it posts the matching notification.
TEST(Application, EventsUpdateTheStateAndArePostedWithTheLaunchOptions) {
    Application app;
    EXPECT_TRUE(app.isProtectedDataAvailable());
    std::vector<std::pair<QString, ApplicationState>> seen;
    QVariantMap options;
    // The default center is shared by the whole process, so notifications from other senders are
    // ignored here.
    auto record = [&](const Notification& n) {
        if (n.sender == &app) {
            seen.emplace_back(n.name, app.applicationState());
            if (n.name == ApplicationDidFinishLaunchingNotification) {
                options = n.userInfo;
            }
        }
    };
    auto& center = NotificationCenter::defaultCenter();
    // The tokens must stay in scope while events are sent, since an observer ends with its token.
    // Declared after the data that the callback writes to, they are also destroyed before it.
    ObserverToken launched = center.addObserver(ApplicationDidFinishLaunchingNotification, record);
    ObserverToken active = center.addObserver(ApplicationDidBecomeActiveNotification, record);
    ObserverToken background = center.addObserver(ApplicationDidEnterBackgroundNotification, record);

    const QVariantMap push{{QStringLiteral("TulmerNotification"), true}};
    app.didFinishLaunching({{ApplicationLaunchOptionsRemoteNotificationKey, push}});
    app.didBecomeActive();
    app.didEnterBackground();

    // Launching alone leaves the application inactive; it takes didBecomeActive() to make it
    // active.
    const std::vector<std::pair<QString, ApplicationState>> expected{
        {ApplicationDidFinishLaunchingNotification, ApplicationStateInactive},
        {ApplicationDidBecomeActiveNotification, ApplicationStateActive},
        {ApplicationDidEnterBackgroundNotification, ApplicationStateBackground},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(options.value(ApplicationLaunchOptionsRemoteNotificationKey).toMap(), push);
    // The options can be had in two ways, from the notification and later from the application,
    // and both must agree.
    EXPECT_EQ(app.launchOptions(), options);

    app.setProtectedDataAvailable(false);
    EXPECT_FALSE(app.isProtectedDataAvailable());
}

TEST(Bundle, InfoValuesComeFromTheQtApplication) {
    // These three values belong to the process, so they are saved here and restored at the end.
    const QString oldVersion = QCoreApplication::applicationVersion();
    const QString oldDisplay = QGuiApplication::applicationDisplayName();
    const QString oldDomain = QCoreApplication::organizationDomain();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1.0"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orv Host"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("example.com"));

    EXPECT_EQ(Bundle::infoString(BundleDisplayNameKey), QStringLiteral("Orv Host"));
    EXPECT_EQ(Bundle::infoString(BundleNameKey), QCoreApplication::applicationName());
    EXPECT_EQ(Bundle::infoString(BundleShortVersionStringKey), QStringLiteral("2.1.0"));
    EXPECT_FALSE(Bundle::infoString(BundleExecutableKey).isEmpty());
    // The identifier is the organization domain with its labels reversed, followed by the
    // application name: example.com gives the prefix "com.example.".
    EXPECT_EQ(Bundle::infoString(BundleIdentifierKey), QStringLiteral("com.example.") + QCoreApplication::applicationName());
    EXPECT_FALSE(Bundle::objectForInfoDictionaryKey(QStringLiteral("NoSuchKey")).isValid());

    // With no version set the lookup must give a null string, not just an empty one.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_TRUE(Bundle::infoString(BundleShortVersionStringKey).isNull());

    QCoreApplication::setApplicationVersion(oldVersion);
    QGuiApplication::setApplicationDisplayName(oldDisplay);
    QCoreApplication::setOrganizationDomain(oldDomain);
}

TEST(Bundle, ResourcesAndReceiptLiveInTheApplicationDirectory) {
    EXPECT_EQ(Bundle::mainBundlePath(), QCoreApplication::applicationDirPath());
    // Library resources resolve to a path in Qt's resource system, not to a file beside the
    // executable.
    EXPECT_EQ(Bundle::resourcePath(QStringLiteral("images/x.png")), QStringLiteral(":/OrvMessagingSdk.bundle/images/x.png"));

    QTemporaryDir dir;
    Bundle::setMainBundlePathForTesting(dir.path());
    // The directory is still empty: a missing resource gives a null path, while the receipt URL is
    // still given, with the plain name.
    EXPECT_TRUE(Bundle::pathForResource(QStringLiteral("embedded"), QStringLiteral("mobileprovision")).isNull());
    EXPECT_EQ(Bundle::appStoreReceiptUrl().fileName(), QStringLiteral("receipt"));

    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. Existence is enough for the lookups below.
    QFile(dir.filePath(QStringLiteral("embedded.mobileprovision"))).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkpath(QStringLiteral("StoreKit"));
    QFile(dir.filePath(QStringLiteral("StoreKit/sandboxReceipt"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(Bundle::pathForResource(QStringLiteral("embedded"), QStringLiteral("mobileprovision")),
              dir.filePath(QStringLiteral("embedded.mobileprovision")));
    // Once StoreKit/sandboxReceipt exists, the same call switches to it, so the answer follows the
    // disk and is not kept from the first call.
    EXPECT_EQ(Bundle::appStoreReceiptUrl().fileName(), QStringLiteral("sandboxReceipt"));
    // The override outlives this test but the temporary directory does not, so it must not be left
    // pointing there.
    Bundle::setMainBundlePathForTesting(QString());
}

TEST(Bundle, ResolvesOnlyNamesInsideItsDirectory) {
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("app/sub"));
    // One file lies beside the bundle directory and two inside it. The outside one really exists,
    // so a null result for it comes from its place and not from a missing file.
    for (const char* file :
         {"outside.mobileprovision", "app/inside.mobileprovision", "app/sub/deep.mobileprovision"}) {
        QFile(root.filePath(QString::fromLatin1(file))).open(QIODevice::WriteOnly);
    }
    const QString app = root.filePath(QStringLiteral("app"));
    Bundle::setMainBundlePathForTesting(app);
    struct Case {
        const char* name;
        bool found;
    };
    // What counts is where a name ends up, not whether it contains dots. "../app/inside" leaves
    // the directory and comes back, so it is found; "sub/../../outside" goes from app/sub to app
    // to the root and ends at the existing outside file, so it is refused.
    const Case cases[] = {
        {"inside", true},
        {"sub/deep", true},
        {"sub/../inside", true},
        {"../outside", false},
        {"../app/inside", true},
        {"sub/../../outside", false},
        {"./../outside", false},
        {"sub/../../app/../outside", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const QString path =
            Bundle::pathForResource(QString::fromLatin1(c.name), QStringLiteral("mobileprovision"));
        EXPECT_EQ(!path.isNull(), c.found) << c.name << " -> " << path.toStdString();
        if (!path.isNull()) {
            // The slash matters: without it a sibling directory whose name merely begins with
            // "app" would pass.
            EXPECT_TRUE(path.startsWith(app + QLatin1Char('/'))) << path.toStdString();
        }
    }
    EXPECT_TRUE(
        Bundle::pathForResource(root.filePath(QStringLiteral("outside")), QStringLiteral("mobileprovision"))
            .isNull())
        << "an absolute name is taken inside the bundle";
    Bundle::setMainBundlePathForTesting(QString());
}

TEST(UrlOpener, OpensOnlyWebMailAndPhoneLinks) {
    QList<QUrl> opened;
    UrlOpener::setRecorderForTesting([&](const QUrl& url) { opened.append(url); });
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/a?b=c", true},
        {"HTTP://example.com", true},
        {"mailto:team@example.com", true},
        {"tel:+15550100", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"myapp://open", false},
        {"app.desktop", false},
        {"http:///no-host", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        // Cleared for each case, so the count below is exactly 0 or 1 and must agree with the
        // returned value.
        opened.clear();
        EXPECT_EQ(UrlOpener::open(url), c.opens) << c.url;
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.url;
    }
    // The recorder refers to a local list, so it is removed before that list goes away.
    UrlOpener::setRecorderForTesting({});
}

// Setting 4, 4 and 0 reaches the hook as 4 and 0: the repeated 4 is no change and is not reported.
TEST(Application, TheBadgeNumberIsStoredAndHandedToTheHookWhenItChanges) {
    Application app;
    std::vector<qint64> seen;
    app.setApplicationIconBadgeHook([&](qint64 number) { seen.push_back(number); });
    app.setApplicationIconBadgeNumber(4);
    app.setApplicationIconBadgeNumber(4);
    app.setApplicationIconBadgeNumber(0);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    EXPECT_EQ(seen, (std::vector<qint64>{4, 0}));
}
