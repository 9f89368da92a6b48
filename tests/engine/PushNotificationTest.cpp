// The library's notification delegate against a notification server on a private bus: how each
// kind of notification is presented in front, the reply typed into a notification from handing
// over to its end, and which notifications and actions reach the host's own delegates.
#include "engine/ORVAppDelegate.h"
#include "engine/ORVConversationFetchScheduler.h"
#include "engine/ORVDependencyManager.h"
#include "engine/ORVUserSynchronizer.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVRemoteObjectSynchronizerProtocol.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/app/Application.h"
#include "platform/app/PushRegistry.h"
#include "platform/app/UserNotificationCenter.h"
#include "platform/core/NotificationCenter.h"

#include "support/TestNotificationServer.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace orv::platform;
using orv::test::PrivateBus;
using orv::test::TestNotificationServer;
using orv::test::waitUntil;

namespace {

// Compared word for word with what the server received, so a change of the library's text has to
// be made here too, or errorNotifications() counts nothing.
const QString errorBody = QStringLiteral("Message not delivered. Please try again later.");

// The host's own centre delegate: presents with the options it is given and records responses.
class HostCenterDelegate : public UserNotificationCenterDelegate {
public:
    // An alert without the badge option. A request with badge 4 that goes through this delegate is
    // therefore shown while the application's badge stays 0.
    quint32 options = UserNotificationOptionAlert;
    QList<UserNotification> presented;
    QList<UserNotificationResponse> responses;

    bool willPresentNotification(UserNotificationCenter&, const UserNotification& notification,
                                 const PresentationHandler& completionHandler) override {
        presented.append(notification);
        completionHandler(options);
        return true;
    }
    bool didReceiveNotificationResponse(UserNotificationCenter&, const UserNotificationResponse& response,
                                        const CompletionHandler& completionHandler) override {
        responses.append(response);
        completionHandler();
        return true;
    }
};

// The host's push delegate: takes every action it sees.
class HostPushDelegate : public PushRegistryDelegate {
public:
    QStringList actions;
    // Accepts whatever it is given, so an action of the library that reached it by mistake would
    // show up in the list.
    bool handleActionWithIdentifier(const QString& identifier, const QVariantMap&, const QVariantMap&,
                                    const CompletionHandler& completionHandler) override {
        actions.append(identifier);
        completionHandler();
        return true;
    }
};

// The identifier is repeated in the body, because the body is what the tests can recognise in the
// server's calls. The library's notifications differ from the host's only in userInfo, where the
// library's mark is set.
UserNotificationRequest request(const QString& identifier, bool library, UserNotificationTrigger trigger) {
    UserNotificationRequest request;
    request.identifier = identifier;
    request.content.body = QStringLiteral("Ada: ") + identifier;
    request.content.categoryIdentifier = ORVUserNotificationReplyCategoryIdentifier;
    request.content.badge = 4;
    if (library) {
        request.content.userInfo = {{ORVPushNotificationIdentifier, true}};
    } else {
        request.content.userInfo = {{QStringLiteral("host"), identifier}};
    }
    request.trigger = trigger;
    return request;
}

// Keeps what it is asked to send and never answers.
class SilentSynchronizer : public ORVRemoteObjectSynchronizerProtocol {
public:
    void fetch(const std::shared_ptr<ORVRemoteObject>&, ORVRemoteResponseCallback) override {}
    // Keeping the completion without calling it leaves the upload in flight. The tests end it
    // themselves by posting the completed or failed notification for the message.
    void synchronize(const std::shared_ptr<ORVRemoteObject>&, ORVRemoteResponseCallback completion) override {
        completions.push_back(std::move(completion));
    }
    std::shared_ptr<ORVAPIClientProtocol> apiClient() const override { return nullptr; }
    std::vector<ORVRemoteResponseCallback> completions;
};

// A real notification centre and the library's delegate run against a server on a private bus.
// Results of uploads and of initialisation are not produced by a service: each test posts them
// through NotificationCenter and so decides their order.
class PushNotifications : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(server.isRegistered());
        ASSERT_FALSE(ORVGetOrGenerateUniqueDeviceIdentifier().isEmpty());
        center = UserNotificationCenter::makeDesktop(bus.address());
        // Makes the centre on the private bus the current one before the library's objects are
        // created, so that code asking for the current centre gets this one and not the desktop's
        // own.
        UserNotificationCenter::setCurrentForTesting(center);
        center->setNotificationCategories(OrvMessagingSdk::userNotificationCategories());
        // The centre reaches the server asynchronously. Without this wait the first requests could
        // be added before there is a server to show them.
        ASSERT_TRUE(waitUntil([&] { return center->isDesktop(); }));

        manager = ORVDependencyManager::initWithSettings(settings);
        // The conversation and the user synchronizer used below are expected to exist only after
        // this call, hence the check that follows.
        manager->createObjectsWithSettings(settings);
        ASSERT_TRUE(manager->conversation() && manager->userSynchronizer());
        // The test settles uploads by hand: the outgoing side sends into a queue that never answers.
        manager->conversation()->setConversationId(QStringLiteral("conv1"));
        manager->conversationScheduler()->setSynchronizer(silent);
        // Sets up the chain the tests follow: the centre asks the library's delegate, which
        // handles the library's notifications itself and passes the others on to the host's
        // delegate.
        appDelegate = ORVAppDelegate::initWithPushFilter(std::make_shared<ORVPushNotificationFilter>(), manager);
        appDelegate->setOtherNotificationCenterDelegate(host);
        center->setDelegate(appDelegate);
        Application::shared().setApplicationState(ApplicationStateActive);
        Application::shared().setApplicationIconBadgeNumber(0);
    }
    // The application, the push registry, the current centre and the current user are shared by
    // the whole process, so what a test changed there has to be undone for the next one. The
    // manager may still be null if SetUp stopped early.
    void TearDown() override {
        Application::shared().setApplicationState(ApplicationStateInactive);
        Application::shared().setApplicationIconBadgeNumber(0);
        PushRegistry::shared().setLibraryDelegate(nullptr);
        PushRegistry::shared().setDelegate(nullptr);
        if (manager) {
            manager->userSynchronizer()->destroy();
            manager->configFetchScheduler()->destroy();
        }
        UserNotificationCenter::setCurrentForTesting(nullptr);
        ORVUser::setCurrentUser(nullptr);
    }

    //! Adds the request and then one always shown, so that what the server received for the
    //! first is known once the second arrives. Answers the server's calls for the first.
    QList<TestNotificationServer::Call> present(const UserNotificationRequest& r) {
        // The server's list keeps growing over a test, so the calls belonging to this request are
        // those after the present count.
        const qsizetype before = server.calls().size();
        center->addNotificationRequest(r);
        // The first request is added under the state the caller chose. Only the marker is added in
        // the background, where it is shown without the decision made for an application in front.
        const ApplicationState state = Application::shared().applicationState();
        Application::shared().setApplicationState(ApplicationStateBackground);
        UserNotificationRequest marker = request(QStringLiteral("marker"), false, UserNotificationTriggerNone);
        // The marker must not carry a badge: the 4 set by request() would overwrite the badge
        // number the caller is about to check.
        marker.content.badge.reset();
        center->addNotificationRequest(marker);
        EXPECT_TRUE(waitUntil([&] {
            const auto calls = server.calls();
            return calls.size() > before && calls.back().body == QStringLiteral("Ada: marker");
        }));
        Application::shared().setApplicationState(state);
        // Drops the earlier calls and then the marker. What is left is the first request's call,
        // or nothing if it was not shown.
        QList<TestNotificationServer::Call> calls = server.calls().mid(before);
        calls.removeLast();
        return calls;
    }

    //! Shows a library notification (in the background, so that it is on screen) and answers it.
    TestNotificationServer::Call showLibraryNotification(const QString& identifier, QVariantMap extra = {}) {
        Application::shared().setApplicationState(ApplicationStateBackground);
        UserNotificationRequest r = request(identifier, true, UserNotificationTriggerPush);
        // The extra entries are added to the library's mark, which stays in place unless an entry
        // uses the same key.
        r.content.userInfo.insert(extra);
        const qsizetype before = server.calls().size();
        center->addNotificationRequest(r);
        EXPECT_TRUE(waitUntil([&] { return server.calls().size() > before; }));
        // The centre learns the server's id from the reply to Notify, which may come a little
        // after the server recorded the call.
        orv::test::processEvents(300);
        Application::shared().setApplicationState(ApplicationStateActive);
        // The call holds the id the server gave the notification. The tests need it to send a
        // reply or an action for exactly this one.
        return server.calls().last();
    }

    // Counts from the start of the test, as the server forgets nothing. A test with several steps
    // has to compare with the count it took before.
    int errorNotifications() const {
        int count = 0;
        for (const auto& call : server.calls()) {
            count += call.summary == QStringLiteral("Error") && call.body == errorBody;
        }
        return count;
    }

    // Null for an empty conversation. The tests compare the returned pointers to see whether a
    // reply added a message.
    std::shared_ptr<ORVMessage> lastMessage() const {
        const auto messages = manager->conversation()->messages();
        return messages.isEmpty() ? nullptr : messages.last();
    }

    orv::test::TemporaryHome home;
    // The bus has to come before the server, whose initialiser uses the bus address.
    PrivateBus bus;
    // These are the abilities the server reports. "inline-reply" is the one that lets a user type
    // an answer into the notification itself.
    TestNotificationServer server{bus.address(), {QStringLiteral("body"), QStringLiteral("actions"),
                                                  QStringLiteral("inline-reply")}};
    std::shared_ptr<UserNotificationCenter> center;
    std::shared_ptr<ORVSettings> settings = ORVSettings::settingsWithIntegrationId(QStringLiteral("int1"));
    std::shared_ptr<ORVDependencyManager> manager;
    std::shared_ptr<SilentSynchronizer> silent = std::make_shared<SilentSynchronizer>();
    std::shared_ptr<ORVAppDelegate> appDelegate;
    std::shared_ptr<HostCenterDelegate> host = std::make_shared<HostCenterDelegate>();
};

} // namespace

TEST_F(PushNotifications, PresentationInFrontDependsOnWhoseAndWhatKind) {
    struct Case {
        const char* name;
        bool library;
        UserNotificationTrigger trigger;
        bool hostDelegate;
        bool shown;
        // The badge starts at 0 in each case and each request asks for 4, so 4 means the badge was
        // applied and 0 that it was left alone.
        qint64 badge;
        // How often the host's delegate was asked. The two library cases have one installed and
        // still expect 0, which shows that the library's notifications are not passed on.
        int hostAsked;
    };
    const std::vector<Case> cases{
        // The message itself arrives over realtime: only the badge changes.
        {"library push", true, UserNotificationTriggerPush, true, false, 4, 0},
        {"library local", true, UserNotificationTriggerNone, true, true, 0, 0},
        // The host's delegate decides: here an alert without the badge.
        {"host's, with its delegate", false, UserNotificationTriggerPush, true, true, 0, 1},
        {"host's, without a delegate", false, UserNotificationTriggerNone, false, true, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Application::shared().setApplicationIconBadgeNumber(0);
        appDelegate->setOtherNotificationCenterDelegate(c.hostDelegate ? host : nullptr);
        host->presented.clear();
        // Cleared for each case, since a library push sets it and the later cases would otherwise
        // find it still set.
        manager->userSynchronizer()->user()->setConversationStarted(false);
        const auto calls = present(request(QString::fromLatin1(c.name), c.library, c.trigger));
        EXPECT_EQ(calls.size(), c.shown ? 1 : 0);
        EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), c.badge);
        EXPECT_EQ(host->presented.size(), c.hostAsked);
        EXPECT_EQ(manager->userSynchronizer()->user()->conversationStarted(),
                  c.library && c.trigger == UserNotificationTriggerPush);
    }
}

// A reply sent from the notification server's inline reply reaches the current conversation and
// ends when its upload does; the host's delegate never sees the library's notifications.
TEST_F(PushNotifications, InlineReplyIsSentAndTheHostSeesOnlyItsOwn) {
    // With a valid configuration the reply is sent at once and does not wait for initialisation.
    manager->config()->setValidityStatus(ORVConfigValidityStatusValid);
    const auto shown = showLibraryNotification(QStringLiteral("m1"));
    server.sendNotificationReplied(shown.id, QStringLiteral("On my way"));
    ASSERT_TRUE(waitUntil([&] { return lastMessage() && lastMessage()->text() == QStringLiteral("On my way"); }));
    // The synchronizer never answers, so the end of the upload is posted here. Until then the
    // first reply would still be in flight.
    NotificationCenter::defaultCenter().post(ORVMessageUploadCompletedNotification, lastMessage().get());
    // A tap on a notification of the library. It is not checked on the spot: the host's response
    // count below would be 2 if the tap had reached the host.
    const auto tapped = showLibraryNotification(QStringLiteral("m2"));
    server.sendActionInvoked(tapped.id, QStringLiteral("default"));

    Application::shared().setApplicationState(ApplicationStateBackground);
    center->addNotificationRequest(request(QStringLiteral("h1"), false, UserNotificationTriggerNone));
    ASSERT_TRUE(waitUntil([&] { return server.calls().last().body == QStringLiteral("Ada: h1"); }));
    // Needed for the same reason as in showLibraryNotification: the centre has to know the
    // server's id before an action for that id can be matched to the request.
    orv::test::processEvents(300);
    server.sendActionInvoked(server.calls().last().id, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return host->responses.size() == 1; }));
    // The first wait ends as soon as one response is there. The further 200 ms give a wrongly
    // forwarded one time to arrive before the count is checked again.
    orv::test::processEvents(200);
    ASSERT_EQ(host->responses.size(), 1);
    EXPECT_EQ(host->responses[0].notification.request.identifier, QStringLiteral("h1"));
    EXPECT_EQ(errorNotifications(), 0);
    EXPECT_TRUE(center->deliveredNotifications().size() <= 1);
}

// Each reply ends exactly once: at once for an empty or foreign action, after its upload, or
// with the local "Error" notification when it cannot be sent.
TEST_F(PushNotifications, ReplyStateMachine) {
    // What happens after the action was handed in, posted in the order given by the case.
    enum class Then { Nothing, Completed, Failed, InitCompleted, InitFailed };
    struct Case {
        const char* name;
        ORVConfigValidityStatus validity;
        QString action;
        QString text;
        std::vector<Then> then;
        bool handedOver;
        // Counted after the last posted event and before the clean-up at the end of the loop, so 0
        // means the reply is still in flight.
        int completions;
        int errors;
    };
    const QString reply = ORVUserNotificationReplyActionIdentifier;
    // Several cases post a second, contradicting event to show that the first one settles the
    // reply. "uploaded" gets Completed and then Failed and expects one completion and no error;
    // "upload failed" gets the reverse and expects one completion and one error. In
    // "initialisation failed" the late success must not send the dropped reply.
    const std::vector<Case> cases{
        {"blank", ORVConfigValidityStatusValid, reply, QStringLiteral(" \n\t"), {}, false, 1, 0},
        {"another action", ORVConfigValidityStatusValid, QStringLiteral("mark"), QStringLiteral("hi"), {}, false, 1, 0},
        {"sent", ORVConfigValidityStatusValid, reply, QStringLiteral("sent"), {}, true, 0, 0},
        {"uploaded", ORVConfigValidityStatusValid, reply, QStringLiteral("up"), {Then::Completed, Then::Failed}, true, 1, 0},
        {"upload failed", ORVConfigValidityStatusValid, reply, QStringLiteral("down"), {Then::Failed, Then::Completed}, true, 1, 1},
        {"configuration invalid", ORVConfigValidityStatusInvalid, reply, QStringLiteral("no"), {}, false, 1, 1},
        {"waits for initialisation", ORVConfigValidityStatusUnknown, reply, QStringLiteral("later"),
         {Then::InitCompleted, Then::Completed}, true, 1, 0},
        {"initialisation failed", ORVConfigValidityStatusUnknown, reply, QStringLiteral("never"),
         {Then::InitFailed, Then::InitCompleted}, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager->config()->setValidityStatus(c.validity);
        const auto before = lastMessage();
        // Errors of earlier cases are still in the server's list, so each case is measured against
        // the count at its start.
        const int errorsBefore = errorNotifications();
        int completions = 0;
        appDelegate->handleUserNotificationActionWithIdentifier(
            c.action, QVariantMap{{ORVPushNotificationIdentifier, true}},
            QVariantMap{{PushActionResponseTypedTextKey, c.text}}, [&] { ++completions; });
        auto& notifications = NotificationCenter::defaultCenter();
        for (const Then then : c.then) {
            // Read again for every event, because in "waits for initialisation" the message does
            // not exist until InitCompleted has been handled. The Completed after it has to name
            // that new message.
            const auto message = lastMessage();
            switch (then) {
            case Then::Completed:
                notifications.post(ORVMessageUploadCompletedNotification, message.get());
                break;
            case Then::Failed:
                notifications.post(ORVMessageUploadFailedNotification, message.get());
                break;
            case Then::InitCompleted:
                // The validity has to be set before the notification is posted: whoever handles
                // the post looks at a configuration that is already valid.
                manager->config()->setValidityStatus(ORVConfigValidityStatusValid);
                notifications.post(ORVInitializationDidCompleteNotification);
                break;
            case Then::InitFailed:
                notifications.post(ORVInitializationDidFailNotification);
                break;
            case Then::Nothing:
                break;
            }
        }
        // Compares message objects and not texts, so a case counts as handed over only if a new
        // message became the last one.
        const bool handedOver = lastMessage() != before;
        EXPECT_EQ(handedOver, c.handedOver);
        if (handedOver) {
            EXPECT_EQ(lastMessage()->text(), c.text);
        }
        // Checked before the event loop runs again, so the completion has to run inside the call
        // or inside the posted event, not some time later.
        EXPECT_EQ(completions, c.completions);
        if (c.errors > 0) {
            EXPECT_TRUE(waitUntil([&] { return errorNotifications() == errorsBefore + c.errors; }));
        }
        // The wait above ends at the expected count, and is skipped when no error is expected.
        // This pause lets a surplus error notification arrive before the exact comparison.
        orv::test::processEvents(50);
        EXPECT_EQ(errorNotifications(), errorsBefore + c.errors);
        if (c.completions == 0) {
            // Ended here so that the next case starts with nothing in flight.
            notifications.post(ORVMessageUploadCompletedNotification, lastMessage().get());
            EXPECT_EQ(completions, 1);
        }
    }
    EXPECT_TRUE(appDelegate->registered());
}

// A second reply while the first still waits for initialisation ends the first as not
// delivered; the initialisation observations are made once.
TEST_F(PushNotifications, AReplyReplacingAWaitingOneEndsIt) {
    // An unknown validity keeps both replies waiting, so the second one finds the first still
    // pending.
    manager->config()->setValidityStatus(ORVConfigValidityStatusUnknown);
    int first = 0;
    int second = 0;
    const QVariantMap typed{{PushActionResponseTypedTextKey, QStringLiteral("one")}};
    appDelegate->handleUserNotificationActionWithIdentifier(ORVUserNotificationReplyActionIdentifier, typed,
                                                            [&] { ++first; });
    appDelegate->handleUserNotificationActionWithIdentifier(
        ORVUserNotificationReplyActionIdentifier, QVariantMap{{PushActionResponseTypedTextKey, QStringLiteral("two")}},
        [&] { ++second; });
    // The first completion has run by the time the second call returns, with no event loop in
    // between. Its error notification goes over the bus and has to be waited for.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    ASSERT_TRUE(waitUntil([&] { return errorNotifications() == 1; }));
    // Taken while the second reply is still waiting. The increase by exactly one after
    // initialisation shows that only "two" was sent and the replaced "one" was not sent after all.
    const qsizetype messages = manager->conversation()->messages().size();
    manager->config()->setValidityStatus(ORVConfigValidityStatusValid);
    NotificationCenter::defaultCenter().post(ORVInitializationDidCompleteNotification);
    ASSERT_EQ(manager->conversation()->messages().size(), messages + 1);
    EXPECT_EQ(lastMessage()->text(), QStringLiteral("two"));
    NotificationCenter::defaultCenter().post(ORVMessageUploadCompletedNotification, lastMessage().get());
    // The upload ends the second reply alone: the first completion stays at 1 and is not run
    // again.
    EXPECT_EQ(second, 1);
    EXPECT_EQ(first, 1);
}

// Through the push registry: an action of the host's notification goes to the host's delegate
// alone, one of the library's to the library alone; each completion runs once.
TEST_F(PushNotifications, RegistryActionsHaveOneOwner) {
    auto hostPush = std::make_shared<HostPushDelegate>();
    PushRegistry::shared().setDelegate(hostPush);
    PushRegistry::shared().setLibraryDelegate(appDelegate);
    int completions = 0;
    // The userInfo has no mark of the library, so the action belongs to the host, whose delegate
    // runs the completion.
    PushRegistry::shared().handleActionWithIdentifier(QStringLiteral("archive"), {{QStringLiteral("host"), 1}}, {},
                                                      [&] { ++completions; });
    EXPECT_EQ(hostPush->actions, QStringList{QStringLiteral("archive")});
    EXPECT_EQ(completions, 1);
    // The mark makes this the library's action. "mark" is not the reply identifier, so the library
    // has nothing to send and ends it at once, which brings the count to 2.
    PushRegistry::shared().handleActionWithIdentifier(QStringLiteral("mark"), {{ORVPushNotificationIdentifier, true}},
                                                      {}, [&] { ++completions; });
    EXPECT_EQ(hostPush->actions, QStringList{QStringLiteral("archive")});
    EXPECT_EQ(completions, 2);
    PushRegistry::shared().setDelegate(nullptr);
    // Neither marked as the library's nor claimed by a host delegate, the action has no taker. The
    // completion must still run, or the caller would wait for ever.
    PushRegistry::shared().handleActionWithIdentifier(QStringLiteral("archive"), {}, {}, [&] { ++completions; });
    EXPECT_EQ(completions, 3);
}

// An incoming library push keeps the badge and starts the conversation; a payload's conversation
// identifier is used only when it may name a path or a file.
TEST_F(PushNotifications, IncomingPushSetsTheBadgeAndMarksTheConversationStarted) {
    // The same payload is sent first without and then with the library's mark. Only the second may
    // set the badge to 7, so the mark and not the payload's form decides.
    appDelegate->handleNotification({{QStringLiteral("aps"), QVariantMap{{QStringLiteral("badge"), 7}}}},
                                    ApplicationStateActive);
    EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), 0) << "not the library's";
    appDelegate->handleNotification({{ORVPushNotificationIdentifier, true},
                                     {QStringLiteral("aps"), QVariantMap{{QStringLiteral("badge"), 7}}}},
                                    ApplicationStateActive);
    EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), 7);
    EXPECT_TRUE(manager->userSynchronizer()->user()->conversationStarted());
    // As a path component ".." would lead to the parent directory, so the result is a null string.
    // "c_1" is a plain name and comes back unchanged.
    EXPECT_TRUE(ORVPushNotificationFilter::conversationId({{QStringLiteral("conversationId"), QStringLiteral("..")}})
                    .isNull());
    EXPECT_EQ(ORVPushNotificationFilter::conversationId({{QStringLiteral("conversationId"), QStringLiteral("c_1")}}),
              QStringLiteral("c_1"));
}
