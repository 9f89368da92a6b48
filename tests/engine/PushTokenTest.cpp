// The push token against the stand-in service: which registrations are stored and uploaded, and
// what a failed upload or a device without its client identifier does.
#include "engine/ORVAppDelegate.h"
#include "engine/ORVDependencyManager.h"
#include "engine/ORVUserSynchronizer.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVUser.h"
#include "platform/app/Application.h"
#include "platform/app/PushRegistry.h"
#include "platform/app/UserNotificationCenter.h"

#include "support/StandInService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <atomic>

namespace {

using orv::test::StandInService;
using orv::test::waitUntil;

// Six bytes that give twelve lowercase hex digits. The leading 00 and the ff would show a
// conversion that drops zeros or treats bytes as signed.
const QByteArray deviceToken = QByteArray::fromHex("00a1ff10beef");
const QString tokenText = QStringLiteral("00a1ff10beef");

// Each test starts with the library initialised against the service and with a user that the
// service knows. The settings already hold that user's id, but the synchronizer's user object does
// not, so a test decides through giveUserItsId when uploads may begin.
class PushToken : public ::testing::Test {
protected:
    // A failed ASSERT here ends only this function. GoogleTest then skips the test body and still
    // calls TearDown.
    void SetUp() override {
        ORV_START_STAND_IN(service);
        // Patched before the library starts, so a configuration fetched during initWithSettings
        // already has push enabled.
        service.patchIntegration(StandInService::defaultIntegrationId(), QJsonObject{{QStringLiteral("pushEnabled"), true}});
        settings->setConfigBaseUrl(service.baseUrl());
        // The host had a centre delegate of its own before the library started.
        center->setDelegate(hostCenterDelegate);
        // The centre becomes current before initWithSettings, with the host's delegate already in
        // place. That is how the library can find the earlier delegate and keep it.
        orv::platform::UserNotificationCenter::setCurrentForTesting(center);
        // The callback writes the flag while waitUntil reads it. Being atomic, it works whichever
        // thread the callback runs on.
        std::atomic<bool> answered{false};
        OrvMessagingSdk::initWithSettings(settings, [&](const std::optional<ORVError>&, const QVariantMap&) {
            answered = true;
        });
        ASSERT_TRUE(waitUntil([&] { return answered.load(); }));
        manager = OrvMessagingSdk::dependencyManager();
        ASSERT_TRUE(manager && manager->userSynchronizer());

        // The user is created on the service directly, so its id and session token have to be
        // carried into the settings by hand.
        const QJsonObject made = service.createUser();
        userId = made.value(QStringLiteral("_id")).toString();
        ASSERT_FALSE(userId.isEmpty());
        settings->setUserId(userId);
        settings->setSessionToken(made.value(QStringLiteral("sessionToken")).toString());
    }

    // The library is destroyed while the centre is still current, so the host's delegate can be
    // put back. Some tests have already called destroy, so it must bear a second call. The events
    // are processed last, while the service and the other members still exist.
    void TearDown() override {
        OrvMessagingSdk::destroy();
        OrvMessagingSdk::setShowConversationHandler({});
        orv::platform::UserNotificationCenter::setCurrentForTesting(nullptr);
        orv::test::processEvents(50);
    }

    // Until this is called, a registered token is stored but not uploaded, even though the
    // settings know the user.
    void giveUserItsId() const { manager->userSynchronizer()->user()->setUserId(userId); }

    // The list grows over the whole test, so the tests compare running totals (1, 2, 3) and not
    // the requests of one step.
    QJsonArray uploads() const { return service.requests(QStringLiteral("push.token")); }

    //! The token the service keeps for this device.
    QString serviceToken() const {
        // The client is matched by the device identifier current at the time of the call, so a new
        // identifier makes this look for a new client. An empty result means either no such client
        // or a client without a token.
        const QJsonArray clients = service.user(userId).value(QStringLiteral("clients")).toArray();
        for (const auto& client : clients) {
            if (client.toObject().value(QStringLiteral("id")).toString() == ORVGetUniqueDeviceIdentifier()) {
                return client.toObject().value(QStringLiteral("pushNotificationToken")).toString();
            }
        }
        return {};
    }

    // Declared first, so it is set up before the settings are made and removed after every other
    // member is gone.
    orv::test::TemporaryHome home;
    std::shared_ptr<orv::platform::UserNotificationCenter> center =
        orv::platform::UserNotificationCenter::makeInProcess();
    // A plain delegate is enough, since the tests only compare which object the centre holds.
    std::shared_ptr<orv::platform::UserNotificationCenterDelegate> hostCenterDelegate =
        std::make_shared<orv::platform::UserNotificationCenterDelegate>();
    StandInService service;
    std::shared_ptr<ORVSettings> settings = ORVSettings::settingsWithIntegrationId(StandInService::defaultIntegrationId());
    std::shared_ptr<ORVDependencyManager> manager;
    QString userId;
};

} // namespace

// New, same, and the same token under another integration; the upload names this device.
TEST_F(PushToken, StoredAndUploadedWhenTokenOrIntegrationChanges) {
    giveUserItsId();
    // Capturing starts before the registration, so no line logged about the token is missed.
    orv::test::LogCapture log;
    // The host's connector reports the token through the push registry.
    orv::platform::PushRegistry::shared().didRegisterForRemoteNotificationsWithDeviceToken(deviceToken);
    // The request count alone would not show that the service has kept the token, so both are
    // awaited.
    ASSERT_TRUE(waitUntil([&] { return uploads().size() == 1 && !serviceToken().isEmpty(); }));
    EXPECT_EQ(ORVGetPushNotificationDeviceToken(), tokenText);
    EXPECT_EQ(ORVGetMostRecentIntegrationID(), StandInService::defaultIntegrationId());
    EXPECT_EQ(serviceToken(), tokenText);
    const QJsonObject upload = uploads().at(0).toObject();
    EXPECT_EQ(upload.value(QStringLiteral("method")).toString(), QStringLiteral("PUT"));
    EXPECT_EQ(upload.value(QStringLiteral("path")).toString(),
              QStringLiteral("/v2/apps/%1/appusers/%2/clients/%3")
                  .arg(StandInService::defaultAppId(), userId, ORVGetUniqueDeviceIdentifier()));
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ(upload.value(QStringLiteral("body")).toObject(),
              (QJsonObject{{QStringLiteral("pushNotificationToken"), tokenText},
                           {QStringLiteral("integrationId"), StandInService::defaultIntegrationId()}}));
    EXPECT_EQ(upload.value(QStringLiteral("status")).toInt(), 200);
    // The log names the token's end only.
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("<ORVMESSAGINGSDK::INFO> Push token successfully uploaded : …beef")); }));
    // The last four digits, beef, may appear in the log, but the full twelve must not appear in
    // any line.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(tokenText)) << line.toStdString();
    }

    OrvMessagingSdk::setPushToken(deviceToken);
    // A request that must not happen cannot be waited for, so events run for a fixed while before
    // the count is checked.
    orv::test::processEvents(300);
    EXPECT_EQ(uploads().size(), 1) << "the same token under the same integration is not sent again";

    // The token stays the same and only the remembered integration differs. That alone must cause
    // the second upload, which also sets the remembered integration back to the current one.
    ORVSetMostRecentIntegrationID(QStringLiteral("another_integration"));
    OrvMessagingSdk::setPushToken(deviceToken);
    ASSERT_TRUE(waitUntil([&] { return uploads().size() == 2; }));
    EXPECT_EQ(ORVGetMostRecentIntegrationID(), StandInService::defaultIntegrationId());

    // The empty token must send nothing. If it did, 0102 would be the fourth request, and the
    // condition of three requests with 0102 stored would not be met.
    OrvMessagingSdk::setPushToken(QByteArray());
    OrvMessagingSdk::setPushToken(QByteArray::fromHex("0102"));
    ASSERT_TRUE(waitUntil([&] { return uploads().size() == 3 && serviceToken() == QStringLiteral("0102"); }));
}

// giveUserItsId is left out on purpose. The id in the settings alone must not start an upload.
TEST_F(PushToken, BeforeTheUserHasAnIdItIsOnlyStored) {
    OrvMessagingSdk::setPushToken(deviceToken);
    orv::test::processEvents(300);
    EXPECT_EQ(ORVGetPushNotificationDeviceToken(), tokenText);
    EXPECT_TRUE(uploads().isEmpty());
}

TEST_F(PushToken, FailedUploadForgetsTheTokenSoTheNextRegistrationSendsIt) {
    giveUserItsId();
    // Only the next token request fails with 500, so the second registration below reaches the
    // service normally.
    service.failNext(QStringLiteral("push.token"), 1, 500);
    OrvMessagingSdk::setPushToken(deviceToken);
    // The emptied value shows that the failure has been handled. Registering again while the token
    // is still stored would count as unchanged and send nothing.
    ASSERT_TRUE(waitUntil([&] { return ORVGetPushNotificationDeviceToken().isEmpty(); }));
    OrvMessagingSdk::setPushToken(deviceToken);
    ASSERT_TRUE(waitUntil([&] { return serviceToken() == tokenText; }));
    EXPECT_EQ(ORVGetPushNotificationDeviceToken(), tokenText);
}

// Without a client identifier the path would have no client: the upload waits for it.
TEST_F(PushToken, WithoutADeviceIdTheUploadWaitsAndIsSentLater) {
    giveUserItsId();
    const QString deviceId = ORVGetUniqueDeviceIdentifier();
    ASSERT_FALSE(deviceId.isEmpty());
    const auto persistence = ORVPersistence::sharedPersistence();
    // The identifier is kept in the keychain, in the user defaults and in a cache. All three are
    // cleared, as a remaining copy could bring it back. The assertion below also relies on the
    // plain getter not generating a new one.
    persistence->removeValueFromKeychain(ORVUniqueDeviceIdentifierAccount);
    persistence->removeValueFromUserDefaults(ORVUniqueDeviceIdentifierDefaultsKey);
    ORVResetUniqueDeviceIdentifierCacheForTesting();
    ASSERT_TRUE(ORVGetUniqueDeviceIdentifier().isEmpty());

    OrvMessagingSdk::setPushToken(deviceToken);
    orv::test::processEvents(300);
    EXPECT_EQ(ORVGetPushNotificationDeviceToken(), tokenText);
    EXPECT_TRUE(uploads().isEmpty());

    ASSERT_FALSE(ORVGetOrGenerateUniqueDeviceIdentifier().isEmpty());
    // The activation is what sends the waiting token, as setPushToken is not called again. The
    // identifier has to exist by then, because it names the client in the path.
    orv::platform::Application::shared().didBecomeActive();
    ASSERT_TRUE(waitUntil([&] { return uploads().size() == 1 && serviceToken() == tokenText; }));
}

// The set-up makes the application delegate, takes the push events and the centre (keeping the
// host's delegate for what is not the library's) and asks for push; destroy gives the centre back.
TEST_F(PushToken, SetUpTakesOverPushAndTheCentreUntilDestroy) {
    const auto appDelegate = OrvMessagingSdk::userNotificationCenterDelegate();
    ASSERT_TRUE(appDelegate);
    EXPECT_EQ(center->delegate(), appDelegate);
    EXPECT_EQ(OrvMessagingSdk::orvAppDelegate()->otherNotificationCenterDelegate(), hostCenterDelegate);
    // The cast gives both sides the same pointer type, so the comparison is about the object
    // itself.
    EXPECT_EQ(orv::platform::PushRegistry::shared().libraryDelegate(),
              std::static_pointer_cast<orv::platform::PushRegistryDelegate>(OrvMessagingSdk::orvAppDelegate()));
    EXPECT_TRUE(orv::platform::PushRegistry::shared().isRegisteredForRemoteNotifications());
    OrvMessagingSdk::destroy();
    EXPECT_EQ(center->delegate(), hostCenterDelegate);
}

// A launch from one of the library's pushes opens the current conversation at the first
// activation, once.
TEST_F(PushToken, LaunchFromALibraryPushOpensTheConversationOnce) {
    // The handler refers to this local list, which is why TearDown replaces it with an empty one.
    QStringList opened;
    OrvMessagingSdk::setShowConversationHandler([&](const QString& id) { opened.append(id); });
    auto& application = orv::platform::Application::shared();
    // The TulmerNotification key in the payload marks the push as the library's own.
    application.didFinishLaunching({{orv::platform::ApplicationLaunchOptionsRemoteNotificationKey,
                                     QVariantMap{{QStringLiteral("TulmerNotification"), true}}}});
    EXPECT_TRUE(OrvMessagingSdk::wasLaunchedFromPushNotification());
    application.didBecomeActive();
    // The second activation must add nothing. The list keeps one id, and the launch flag is
    // cleared.
    application.didBecomeActive();
    EXPECT_EQ(opened, QStringList{manager->conversation()->conversationId()});
    EXPECT_FALSE(OrvMessagingSdk::wasLaunchedFromPushNotification());
}

namespace {
// A host that wires push and the centre itself.
class PushWiredByTheHost : public PushToken {
protected:
    // The switches are set in the constructor because GoogleTest calls SetUp, where the library
    // starts, only after construction. The base members, settings among them, exist by now.
    PushWiredByTheHost() {
        settings->setEnableAppDelegateSwizzling(false);
        settings->setEnableUserNotificationCenterDelegateOverride(false);
    }
};
} // namespace

// The notification centre delegate is still made and offered to the host, but it is not installed
// anywhere. Destroy therefore has nothing to give back, and the host's delegate stays throughout.
TEST_F(PushWiredByTheHost, TheLibraryLeavesTheCentreAndThePushEventsAlone) {
    ASSERT_TRUE(OrvMessagingSdk::userNotificationCenterDelegate());
    EXPECT_EQ(center->delegate(), hostCenterDelegate);
    EXPECT_FALSE(orv::platform::PushRegistry::shared().libraryDelegate());
    // The host hands the token over itself.
    giveUserItsId();
    OrvMessagingSdk::setPushToken(deviceToken);
    ASSERT_TRUE(waitUntil([&] { return serviceToken() == tokenText; }));
    OrvMessagingSdk::destroy();
    EXPECT_EQ(center->delegate(), hostCenterDelegate);
}
