/*
 * Checks how the dependency manager builds and replaces its object graph, and how it reacts to the
 * answer for an anonymous user. Initialising with settings creates the settings-wide half, and
 * createObjectsWithSettings then builds or rebuilds the per-user half around it. No service is
 * started: the tests call the manager's callbacks directly with made-up answers and collect what
 * it reports through the configuration scheduler's completion handler. The current user is shared
 * by the whole process, so it is cleared after each test.
 */
#include "engine/ORVConversationController.h"
#include "engine/ORVDependencyManager.h"
#include "engine/ORVUserSynchronizer.h"

#include "engine/ORVUserLifecycleManager.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVConversationStorageManager.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVUser.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <thread>

namespace {

// One call of the completion handler, kept so that a test can check both how often the manager
// reported and what it said.
struct Report {
    std::optional<ORVError> error;
    QVariantMap userInfo;
};

class DependencyManager : public ::testing::Test {
protected:
    void SetUp() override {
        settings->setConfigBaseUrl(QStringLiteral("http://127.0.0.1:9"));
        manager = ORVDependencyManager::initWithSettings(settings);
        ASSERT_TRUE(manager);
        // The app id is given to the configuration and the settings by hand, standing in for a
        // fetched configuration; the users built later are expected to carry it.
        manager->config()->setAppId(QStringLiteral("app1"));
        settings->setAppId(QStringLiteral("app1"));
        manager->configFetchScheduler()->setFetchCompletionHandler(
            [this](const std::optional<ORVError>& error, const QVariantMap& info) { reports.push_back({error, info}); });
    }
    void TearDown() override {
        // The completion handler captures this, so the scheduler is shut down before the fixture
        // goes away.
        manager->configFetchScheduler()->destroy();
        ORVUser::setCurrentUser(nullptr);
    }

    // Declared first, so it is constructed before the settings and the manager and destroyed after
    // them.
    orv::test::TemporaryHome home;
    std::shared_ptr<ORVSettings> settings = ORVSettings::settingsWithIntegrationId(QStringLiteral("int1"));
    std::shared_ptr<ORVDependencyManager> manager;
    std::vector<Report> reports;
};

TEST_F(DependencyManager, BuildsTheSettingsWideHalf) {
    EXPECT_EQ(manager->sdkSettings(), settings);
    EXPECT_EQ(manager->config()->integrationId(), QStringLiteral("int1"));
    // The configured base URL stands in for the API base until the configuration replaces it.
    EXPECT_EQ(manager->config()->apiBaseUrl(), QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(manager->configFetchScheduler()->config(), manager->config());
    EXPECT_EQ(manager->configFetchScheduler()->delegate(), manager);
    EXPECT_TRUE(manager->user());
    EXPECT_FALSE(manager->synchronizer()); // the per-user half waits for the set-up
    EXPECT_FALSE(ORVDependencyManager::initWithSettings(nullptr));

    // This overload is the callback for the scheduler's delegate, not the getter of the same name.
    // Called as the scheduler would call it, it must carry the new app id over to the settings,
    // replacing "app1".
    manager->configFetchScheduler(*manager->configFetchScheduler(), QStringLiteral("app2"));
    EXPECT_EQ(settings->appId(), QStringLiteral("app2"));
}

TEST_F(DependencyManager, RebuildsThePerUserHalfOnTheMainThread) {
    // Null settings build nothing and leave the per-user half empty.
    manager->createObjectsWithSettings(nullptr);
    EXPECT_FALSE(manager->synchronizer());

    manager->createObjectsWithSettings(settings);
    // Holding the first objects keeps them alive through the rebuild, so a new object cannot land
    // at the same address and the pointer comparisons below stay meaningful.
    const auto firstSynchronizer = manager->synchronizer();
    const auto firstUser = manager->user();
    ASSERT_TRUE(firstSynchronizer);
    ASSERT_TRUE(manager->conversationStorageManager());
    EXPECT_EQ(manager->conversationStorageManager()->delegate(), manager);
    EXPECT_EQ(ORVUser::currentUser(), firstUser);
    EXPECT_EQ(firstUser->appId(), QStringLiteral("app1"));
    ASSERT_TRUE(manager->conversation());

    // A rebuild asked for on a worker thread waits for the main thread and replaces every
    // per-user object, leaving the settings-wide half alone.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        manager->createObjectsWithSettings(settings, nullptr);
        done = true;
    });
    // The main thread has to keep running its events here, since the worker's call waits for it.
    // Joining the worker straight away would leave the two threads waiting for each other.
    EXPECT_TRUE(orv::test::waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_NE(manager->synchronizer(), firstSynchronizer);
    EXPECT_NE(manager->user(), firstUser);
    EXPECT_EQ(ORVUser::currentUser(), manager->user());
    EXPECT_EQ(manager->configFetchScheduler()->config(), manager->config());
    // The new user synchroniser works for the new user and the graph's conversation.
    ASSERT_TRUE(manager->userSynchronizer());
    EXPECT_EQ(manager->userSynchronizer()->user(), manager->user());
    EXPECT_EQ(manager->userSynchronizer()->conversation(), manager->conversation());
}

TEST_F(DependencyManager, EachLoadedConversationGetsAControllerThatHearsTheMonitor) {
    manager->createObjectsWithSettings(settings);
    const auto first = manager->conversationController();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->conversation(), manager->conversation());
    EXPECT_EQ(first->user(), manager->user());
    EXPECT_EQ(first->storage(), manager->conversationStorageManager());
    // The monitor hears the very controller built for the conversation, with no further step by
    // the caller.
    EXPECT_EQ(manager->conversationMonitor()->listener(), first);

    const auto other = ORVConversation::initWithAppId(QStringLiteral("app1"), manager->user());
    // Loading another conversation makes a new controller and moves the monitor's listener to it,
    // so events are not handled on behalf of the earlier conversation.
    manager->loadConversation(other);
    const auto second = manager->conversationController();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->conversation(), other);
    EXPECT_EQ(manager->conversationMonitor()->listener(), second);
}

TEST_F(DependencyManager, AnonymousUserAnswers) {
    // Error and status form the answer handed in, and listsThisDevice shapes the user's client
    // list. The last two fields are the outcome: whether the stored user is dropped, and whether
    // the start-up is reported as successful.
    struct Case {
        const char* name;
        qint64 status;
        bool error;
        bool listsThisDevice;
        bool forgotten;
        bool succeeds;
    };
    // With 401, 403 or 404 the user is forgotten, yet the start-up counts as a success. With 402
    // or 500 the user is kept and the failure is reported. With 200 the client list decides: a
    // user whose list lacks this device is forgotten too.
    const Case cases[] = {
        {"401", 401, true, false, true, true},     {"403", 403, true, false, true, true},
        {"404", 404, true, false, true, true},     {"402", 402, true, false, false, false},
        {"500", 500, true, false, false, false},   {"listed", 200, false, true, false, true},
        {"not listed", 200, false, false, true, true},
    };
    const QString device = ORVGetOrGenerateUniqueDeviceIdentifier();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt and filled again for each case, because a case that forgets the user wipes the
        // ids that the next one needs.
        manager->createObjectsWithSettings(settings);
        settings->setUserId(QStringLiteral("u1"));
        settings->setSessionToken(QStringLiteral("tok"));
        ORVUserLifecycleManager::setLastKnownUserId(QStringLiteral("u1"), QStringLiteral("app1"));
        const auto userBefore = manager->user();
        // The device comes second in the list, so looking at the first client alone would not find
        // it.
        userBefore->setClients(c.listsThisDevice ? QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("x")}},
                                                              QJsonObject{{QStringLiteral("id"), device}}}
                                                 : QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("x")}}});
        // Leaves just this case's reports, so the count of 1 below means exactly one completion
        // for each answer.
        reports.clear();
        const QVariantMap info{{ORVErrorCodeIdentifier, QStringLiteral("code")},
                               {ORVStatusCodeIdentifier, c.status},
                               {ORVErrorDescriptionIdentifier, QStringLiteral("text")}};
        manager->handleFetchAnonymousUser(c.error ? std::optional<ORVError>(ORVError(QStringLiteral("d"), c.status))
                                                  : std::nullopt,
                                          info);
        ASSERT_EQ(reports.size(), 1u);
        // An error handed in need not come out again: for 404 the handler is called without one,
        // and the configuration is marked valid.
        EXPECT_EQ(!reports[0].error.has_value(), c.succeeds);
        EXPECT_EQ(manager->config()->validityStatus(),
                  c.succeeds ? ORVConfigValidityStatusValid : ORVConfigValidityStatusInvalid);
        if (!c.succeeds) {
            // A reported failure must still carry the original status, for instance 402, to the
            // caller.
            EXPECT_EQ(reports[0].userInfo.value(ORVStatusCodeIdentifier).toLongLong(), c.status);
        }
        EXPECT_EQ(settings->userId().isNull(), c.forgotten);
        EXPECT_EQ(ORVUserLifecycleManager::lastKnownUserIdForAppId(QStringLiteral("app1")).isNull(), c.forgotten);
        // userBefore keeps the old user alive, so a differing pointer proves that a new one was
        // built.
        EXPECT_EQ(manager->user() != userBefore, c.forgotten); // forgetting rebuilds the per-user half
    }
}

TEST_F(DependencyManager, ClientsListMatchesOnlyThisDevice) {
    manager->createObjectsWithSettings(settings);
    const QString device = ORVGetOrGenerateUniqueDeviceIdentifier();
    struct Case {
        QJsonArray clients;
        bool expected;
    };
    // Ids are compared exactly, so the device's own id in lower case is no match. Entries without
    // an id or that are not objects are passed over, and the match after them is still found.
    const Case cases[] = {
        {QJsonArray{}, false},
        {QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("other")}}}, false},
        {QJsonArray{QJsonObject{{QStringLiteral("id"), device.toLower()}}}, false},
        {QJsonArray{QJsonObject{}, QStringLiteral("junk"), QJsonObject{{QStringLiteral("id"), device}}}, true},
    };
    for (const Case& c : cases) {
        manager->user()->setClients(c.clients);
        EXPECT_EQ(manager->clientsArrayContainsCurrentClient(), c.expected);
    }
}

} // namespace
