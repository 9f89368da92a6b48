// The conversation controller: send checks, routing of the screen's requests, realtime events
// applied to stored conversations, the list refresh and its paging, and the file copy before
// an upload.
#include "engine/ORVConversationController.h"
#include "engine/ORVConversationFetchSchedulerProtocol.h"
#include "foundation/ORVApiClient.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVConversationListStorage.h"
#include "foundation/ORVConversationStorage.h"
#include "foundation/ORVConversationStorageManager.h"
#include "foundation/ORVOrvMessagingSdkFileIO.h"
#include "foundation/ORVOrvMessagingSdkSerializer.h"
#include "foundation/ORVOrvMessagingSdkStorage.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVScopeURLFactory.h"
#include "foundation/ORVUtilitySettings.h"
#include "model/ORVConversationList.h"
#include "model/ORVMessageAction.h"
#include "model/ConversationFixtures.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orv::test;
using orv::platform::MainQueue;

namespace {

class FakeUtilitySettings : public ORVUtilitySettings {
public:
    bool isNetworkAvailable() override { return network; }
    qint64 sizeForFile(const QUrl&) override { return fileSize; }
    qint64 messageFileSizeLimit() override { return ORVMessageFileSizeLimit; }
    QString getUniqueDeviceIdentifier() override { return QStringLiteral("device-1"); }
    QJsonObject serializedClientInfo() override { return {}; }

    bool network = true;
    qint64 fileSize = 0;
};

//! Records the in-app notifications it is handed: "conversation id:message id".
class FakeScheduler : public ORVConversationFetchSchedulerProtocol {
public:
    void showInAppNotificationForMessage(const std::shared_ptr<ORVMessage>& message,
                                         const std::shared_ptr<ORVConversation>& conversation) override {
        shown.append(conversation->conversationId() + QLatin1Char(':') + message->messageId());
    }
    QStringList shown;
};

//! The host's conversation delegate, recording each list refresh and its thread.
class ListHost : public RecordingDelegate {
public:
    void conversationListDidRefresh(const QList<ConversationPtr>& conversations) override {
        QStringList ids;
        for (const auto& conversation : conversations) {
            ids.append(conversation->conversationId());
        }
        refreshes.append(ids);
        onMainThread.append(MainQueue::isMainThread());
    }
    QList<QStringList> refreshes;
    QList<bool> onMainThread;
};

std::shared_ptr<ORVStorage> userScopeStore(const QString& className) {
    return std::make_shared<ORVOrvMessagingSdkStorage>(className, std::make_shared<ORVOrvMessagingSdkSerializer>(),
                                                       std::make_shared<ORVOrvMessagingSdkFileIO>(),
                                                       ORVScopeURLFactory().urlProviderFor(ORVStorageScopeUser));
}

std::shared_ptr<ORVConversationStorageManager> makeStorage() {
    return ORVConversationStorageManager::initWithStorage(
        ORVConversationStorage::initWithStorage(userScopeStore(ORVConversation::ArchiveClassName)),
        ORVConversationListStorage::initWithStorage(userScopeStore(ORVConversationList::ArchiveClassName)));
}

QJsonObject conversationJson(const QString& id, const QStringList& messageIds = {}, qint64 myUnread = 0) {
    return {{QStringLiteral("_id"), id},
            {QStringLiteral("messages"), messagesJson(messageIds)},
            {QStringLiteral("participants"), QJsonArray{participantJson(QStringLiteral("me"), myUnread),
                                                        participantJson(QStringLiteral("agent"), 0)}}};
}

QByteArray listReply(const QJsonArray& conversations, bool hasMore) {
    return QJsonDocument(QJsonObject{{QStringLiteral("conversations"), conversations},
                                     {QStringLiteral("conversationsPagination"),
                                      QJsonObject{{QStringLiteral("hasMore"), hasMore}}}})
        .toJson();
}

QJsonObject messageEvent(const QString& conversationId, const QString& messageId, const QString& author,
                         double seconds) {
    QJsonObject message = messageJson(messageId, seconds, author);
    message.insert(QStringLiteral("source"), QJsonObject{{QStringLiteral("id"), QStringLiteral("device-2")}});
    return {{QStringLiteral("type"), QStringLiteral("message")},
            {QStringLiteral("conversation"), QJsonObject{{QStringLiteral("_id"), conversationId}}},
            {QStringLiteral("message"), message}};
}

QJsonObject readEvent(const QString& conversationId, const QString& role, const QString& reader, double seconds) {
    return {{QStringLiteral("type"), QStringLiteral("activity")},
            {QStringLiteral("conversation"), QJsonObject{{QStringLiteral("_id"), conversationId},
                                                         {QStringLiteral("appMakerLastRead"), T0 + seconds}}},
            {QStringLiteral("activity"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("conversation:read")},
                         {QStringLiteral("role"), role},
                         {QStringLiteral("appUserId"), reader},
                         {QStringLiteral("data"), QJsonObject{{QStringLiteral("lastRead"), T0 + seconds}}}}}};
}

QDateTime at(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64((T0 + seconds) * 1000), Qt::UTC);
}

std::shared_ptr<ORVParticipant> participant(const std::shared_ptr<ORVConversation>& conversation,
                                            const QString& userId) {
    for (const auto& p : conversation->participants()) {
        if (p->userId() == userId) {
            return p;
        }
    }
    return nullptr;
}

struct Controller : ::testing::Test {
    void SetUp() override {
        settings->setAppId(QStringLiteral("app"));
        config->setValidityStatus(ORVConfigValidityStatusValid);
        current->setConversationId(QStringLiteral("c1"));
        current->setPersistence(storage);
        current->setDelegate(host);
        controller = makeController(current);
    }
    void TearDown() override { processEvents(20); }

    std::shared_ptr<ORVConversationController> makeController(const std::shared_ptr<ORVConversation>& conversation) {
        auto made = ORVConversationController::initWithFetchScheduler(scheduler, synchronizer, config, settings, utility,
                                                                      storage, conversation, user);
        made->setReloadConversationList([this] { ++reloads; });
        return made;
    }
    std::shared_ptr<ORVConversation> storeConversation(const QJsonObject& json) {
        auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), user);
        conversation->deserialize(json);
        storage->storeConversation(conversation);
        return conversation;
    }
    void receive(const QJsonArray& events) {
        controller->onMessageReceived(QJsonObject{{QStringLiteral("events"), events}}, QStringLiteral("/sdk/x"));
        processEvents();
    }

    TemporaryHome home;
    TestHttpServer server;
    std::shared_ptr<ORVUser> user = makeUser(QStringLiteral("me"));
    std::shared_ptr<ORVSettings> settings = ORVSettings::settingsWithIntegrationId(QStringLiteral("int1"));
    std::shared_ptr<ORVConfig> config = std::make_shared<ORVConfig>(QStringLiteral("int1"));
    std::shared_ptr<FakeUtilitySettings> utility = std::make_shared<FakeUtilitySettings>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<ListHost> host = std::make_shared<ListHost>();
    std::shared_ptr<ORVConversationStorageManager> storage = makeStorage();
    std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer =
        std::make_shared<ORVRemoteObjectSynchronizer>(std::make_shared<ORVApiClient>(server.baseUrl()), 2000);
    std::shared_ptr<ORVConversation> current = ORVConversation::initWithAppId(QStringLiteral("app"), user);
    std::shared_ptr<ORVConversationController> controller;
    int reloads = 0;
};

// MARK: Send checks

TEST_F(Controller, SendChecksFollowOfflineUseValidityAndNetwork) {
    struct Case {
        bool offline;
        ORVConfigValidityStatus validity;
        bool network;
        bool appValid, worksOffline, canSend;
    };
    const Case cases[] = {
        {false, ORVConfigValidityStatusValid, true, true, false, true},
        {false, ORVConfigValidityStatusValid, false, true, false, false},
        {false, ORVConfigValidityStatusUnknown, true, false, false, false},
        // Offline use before the configuration is settled, without a network.
        {true, ORVConfigValidityStatusUnknown, false, false, true, true},
        {true, ORVConfigValidityStatusValid, false, true, true, true},
        // An invalid configuration sends nothing, not even offline.
        {true, ORVConfigValidityStatusInvalid, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offline << " " << int(c.validity) << " " << c.network);
        settings->setAllowOfflineUsage(c.offline);
        config->setValidityStatus(c.validity);
        utility->network = c.network;
        EXPECT_EQ(controller->isAppValid(), c.appValid);
        EXPECT_EQ(controller->shouldWorkOffline(), c.worksOffline);
        EXPECT_EQ(controller->canSendMessage(), c.canSend);
        EXPECT_EQ(controller->canSendMessage(nullptr, QStringLiteral("hi")), c.canSend);
        EXPECT_FALSE(controller->canSendMessage(QStringLiteral(" \n\t\u2003\r\n")));
    }
}

TEST_F(Controller, FileSizeLimitIsInclusive) {
    utility->fileSize = ORVMessageFileSizeLimit;
    EXPECT_TRUE(controller->didCheckForErrorForFileURL(nullptr, QUrl(), QString()).isNull());
    utility->fileSize = ORVMessageFileSizeLimit + 1;
    EXPECT_EQ(controller->didCheckForErrorForFileURL(nullptr, QUrl(), QString()),
              QStringLiteral("Max file size limit exceeded 25 MB."));
}

// MARK: Routing

TEST_F(Controller, RoutingRulesPickTheConversation) {
    storeConversation(conversationJson(QStringLiteral("c2")));
    const auto pending = ORVConversation::initWithAppId(QStringLiteral("app"), user);
    struct Case {
        const char* name;
        QString screenId;
        bool currentHasId;
        const char* ruleA; // "stored", "current" or "none"
        const char* ruleB;
    };
    const Case cases[] = {
        {"stored", QStringLiteral("c2"), true, "stored", "stored"},
        {"unknown id", QStringLiteral("c9"), true, "current", "current"},
        {"no id, current has one", QString(), true, "none", "current"},
        {"no id, current has none", QString(), false, "current", "current"},
        {"unusable id", QStringLiteral("../c2"), true, "current", "current"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto subject = makeController(c.currentHasId ? current : pending);
        const auto name = [&](const std::shared_ptr<ORVConversation>& picked) {
            if (!picked) {
                return "none";
            }
            return picked == subject->conversation() ? "current" : "stored";
        };
        EXPECT_STREQ(name(subject->conversationForRuleA(c.screenId)), c.ruleA);
        EXPECT_STREQ(name(subject->conversationForRuleB(c.screenId)), c.ruleB);
    }
}

TEST_F(Controller, TextIsTrimmedAndSentOnlyUnderRuleA) {
    const auto pending = ORVConversation::initWithAppId(QStringLiteral("app"), user);
    const auto subject = makeController(pending);
    subject->didSendMessageText(nullptr, QStringLiteral("  hello\n"), QString());
    ASSERT_EQ(pending->messageCount(), 1);
    EXPECT_EQ(pending->messages().first()->text(), QStringLiteral("hello"));
    EXPECT_TRUE(pending->messages().first()->isFromCurrentUser());

    // The current conversation has an identifier: a send without one goes nowhere.
    controller->didSendMessageText(nullptr, QStringLiteral("hello"), QString());
    EXPECT_EQ(current->messageCount(), 0);
}

TEST_F(Controller, PostbackUnderWayCompletesAtOnceAndNoConversationIsRefused) {
    const auto action = std::make_shared<ORVMessageAction>();
    action->setUiState(ORVMessageActionUIStateProcessing);
    int answers = 0;
    controller->didSendPostback(nullptr, action, QStringLiteral("c1"), [&](const std::optional<ORVError>& error) {
        EXPECT_FALSE(error);
        ++answers;
    });
    EXPECT_EQ(answers, 1);

    const auto bare = makeController(nullptr);
    bare->didSendPostback(nullptr, std::make_shared<ORVMessageAction>(), QString(),
                          [&](const std::optional<ORVError>& error) {
                              ASSERT_TRUE(error);
                              EXPECT_EQ(error->code, 400);
                              ++answers;
                          });
    EXPECT_EQ(answers, 2);
}

// MARK: Realtime events

TEST_F(Controller, MessagesOfAStoredConversationAreKeptCountedAndOffered) {
    storeConversation(conversationJson(QStringLiteral("c2"), {QStringLiteral("m0")}));
    receive({messageEvent(QStringLiteral("c2"), QStringLiteral("m1"), QStringLiteral("agent"), 5),
             messageEvent(QStringLiteral("c2"), QStringLiteral("m2"), QStringLiteral("agent"), 6)});

    // What was stored is what a fresh read from the files gives.
    const auto stored = makeStorage()->readConversation(QStringLiteral("c2"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(idsOf(stored->messages()), (QStringList{QStringLiteral("m0"), QStringLiteral("m1"), QStringLiteral("m2")}));
    EXPECT_EQ(stored->unreadCount(), 2u);
    EXPECT_EQ(participant(stored, QStringLiteral("me"))->unreadCount(), 2);
    EXPECT_EQ(participant(stored, QStringLiteral("agent"))->unreadCount(), 0);
    EXPECT_EQ(participant(stored, QStringLiteral("agent"))->lastRead(), at(6));
    EXPECT_EQ(stored->lastUpdatedAt(), at(6));
    EXPECT_EQ(scheduler->shown, (QStringList{QStringLiteral("c2:m1"), QStringLiteral("c2:m2")}));
    EXPECT_GE(reloads, 2);
    ASSERT_FALSE(host->refreshes.isEmpty());
    EXPECT_TRUE(host->onMainThread.last());
}

TEST_F(Controller, OwnMessageClearsTheUsersUnreadCount) {
    storeConversation(conversationJson(QStringLiteral("c2"), {}, 3));
    receive({messageEvent(QStringLiteral("c2"), QStringLiteral("m1"), QStringLiteral("me"), 5)});
    const auto stored = makeStorage()->readConversation(QStringLiteral("c2"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->unreadCount(), 0u);
    EXPECT_EQ(participant(stored, QStringLiteral("me"))->unreadCount(), 0);
    EXPECT_EQ(participant(stored, QStringLiteral("agent"))->unreadCount(), 1);
}

TEST_F(Controller, ReadActivitiesMoveReadDates) {
    struct Case {
        const char* role;
        const char* reader;
        bool movesBusinessDate;
        quint64 unreadAfter;
    };
    const Case cases[] = {
        {"appMaker", "agent", true, 4},
        // The user's read (another device) leaves the business side's date alone.
        {"appUser", "me", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        auto seeded = conversationJson(QStringLiteral("c2"), {}, 4);
        seeded.insert(QStringLiteral("appMakerLastRead"), T0 + 1);
        const auto stored = storeConversation(seeded);
        stored->setUnreadCount(4);
        storage->storeConversation(stored);
        receive({readEvent(QStringLiteral("c2"), QString::fromUtf8(c.role), QString::fromUtf8(c.reader), 9)});

        const auto read = makeStorage()->readConversation(QStringLiteral("c2"));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->businessLastRead(), c.movesBusinessDate ? at(9) : at(1));
        EXPECT_EQ(participant(read, QString::fromUtf8(c.reader))->lastRead(), at(9));
        EXPECT_EQ(participant(read, QString::fromUtf8(c.reader))->unreadCount(), 0);
        EXPECT_EQ(read->unreadCount(), c.unreadAfter);
    }
}

TEST_F(Controller, RemovedConversationLeavesTheStore) {
    storeConversation(conversationJson(QStringLiteral("c2")));
    receive({QJsonObject{{QStringLiteral("type"), QStringLiteral("conversation:removed")},
                         {QStringLiteral("conversation"), QJsonObject{{QStringLiteral("_id"), QStringLiteral("c2")}}}}});
    EXPECT_FALSE(makeStorage()->readConversation(QStringLiteral("c2")));
    EXPECT_EQ(reloads, 1);
}

TEST_F(Controller, MessageOfAnUnstoredConversationIsOfferedOnceTheListHoldsIt) {
    struct Case {
        QString conversationId;
        QStringList listedMessages;
        QStringList shown;
    };
    const Case cases[] = {
        {QStringLiteral("c3"), {QStringLiteral("m0"), QStringLiteral("m9")}, {QStringLiteral("c3:m9")}},
        // The refreshed page does not hold the message.
        {QStringLiteral("c4"), {QStringLiteral("m0")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conversationId.toStdString());
        scheduler->shown.clear();
        server.setReply(QStringLiteral("/v2/apps/app/appusers/me/conversations"),
                        ScriptedReply::json(200, listReply({conversationJson(c.conversationId, c.listedMessages)},
                                                           false)));
        receive({messageEvent(c.conversationId, QStringLiteral("m9"), QStringLiteral("agent"), 5)});
        ASSERT_TRUE(waitUntil([&] { return storage->readConversation(c.conversationId) != nullptr; }));
        processEvents(20);
        EXPECT_EQ(scheduler->shown, c.shown);
    }
}

// MARK: The conversation list

TEST_F(Controller, ListRefreshAndPaging) {
    server.setHandler([](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.path != QStringLiteral("/v2/apps/app/appusers/me/conversations")) {
            return std::nullopt;
        }
        const QString offset = request.queryItems().queryItemValue(QStringLiteral("offset"));
        if (offset == QStringLiteral("0")) {
            return ScriptedReply::json(
                200, listReply({conversationJson(QStringLiteral("c2")), conversationJson(QStringLiteral("c3"))}, true));
        }
        if (offset == QStringLiteral("2")) {
            return ScriptedReply::json(200, listReply({conversationJson(QStringLiteral("c4"))}, false));
        }
        return ScriptedReply::json(500, R"({"error":{"code":"oops","description":"no"}})");
    });
    EXPECT_FALSE(controller->hasMoreConversations());

    controller->onConnectionRefresh();
    ASSERT_TRUE(waitUntil([&] { return !host->refreshes.isEmpty(); }));
    EXPECT_EQ(host->refreshes.last(), (QStringList{QStringLiteral("c2"), QStringLiteral("c3")}));
    EXPECT_TRUE(host->onMainThread.last());
    EXPECT_TRUE(controller->hasMoreConversations());

    std::vector<std::optional<ORVError>> answers;
    std::vector<bool> answeredOnMain;
    const auto record = [&](const std::optional<ORVError>& error) {
        answers.push_back(error);
        answeredOnMain.push_back(MainQueue::isMainThread());
    };
    const int reloadsBefore = reloads;
    controller->getMoreConversations(record);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_FALSE(answers[0]);
    EXPECT_TRUE(answeredOnMain[0]);
    EXPECT_EQ(reloads, reloadsBefore + 1);
    EXPECT_EQ(storage->getConversationList()->conversations().size(), 3);
    EXPECT_FALSE(controller->hasMoreConversations());
    // A page is not a refresh for the host.
    EXPECT_EQ(host->refreshes.size(), 1);

    // The next offset (3) fails: reported, the stored list unchanged.
    controller->getMoreConversations(record);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    ASSERT_TRUE(answers[1]);
    EXPECT_EQ(storage->getConversationList()->conversations().size(), 3);
}

TEST_F(Controller, SingleConversationFetchIsStoredOrFailsOnce) {
    server.setReply(QStringLiteral("/v2/apps/app/appusers/me/conversations/c5"),
                    ScriptedReply::json(200, QJsonDocument(conversationJson(QStringLiteral("c5"))).toJson()));
    server.setReply(QStringLiteral("/v2/apps/app/appusers/me/conversations/c6"), ScriptedReply::json(404, "{}"));
    int answers = 0;
    std::shared_ptr<ORVConversation> fetched;
    controller->getConversationById(QStringLiteral("c5"), [&](const std::optional<ORVError>& error,
                                                              const std::shared_ptr<ORVConversation>& conversation) {
        EXPECT_FALSE(error);
        fetched = conversation;
        ++answers;
    });
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->conversationId(), QStringLiteral("c5"));
    EXPECT_TRUE(storage->readConversation(QStringLiteral("c5")));

    controller->getConversationById(QStringLiteral("c6"), [&](const std::optional<ORVError>& error,
                                                              const std::shared_ptr<ORVConversation>& conversation) {
        EXPECT_TRUE(error);
        EXPECT_FALSE(conversation);
        ++answers;
    });
    ASSERT_TRUE(waitUntil([&] { return answers == 2; }));
    processEvents(50);
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(storage->readConversation(QStringLiteral("c6")));
}

// MARK: The copy of a file before its upload

QUrl writeFile(const QString& directory, const QString& name, const QByteArray& content) {
    QFile file(QDir(directory).filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return QUrl::fromLocalFile(file.fileName());
}

QByteArray contentOf(const QUrl& url) {
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(Controller, FileCopiesAreUniqueCheckedAndRemoved) {
    QTemporaryDir first, second;
    const QUrl a = writeFile(first.path(), QStringLiteral("report 1.pdf"), "first");
    const QUrl b = writeFile(second.path(), QStringLiteral("report 1.pdf"), "second");

    std::vector<std::pair<QUrl, std::function<void()>>> sent;
    controller->setFileSender([&](const std::shared_ptr<ORVConversation>& conversation, const QUrl& copy,
                                  std::function<void()> done) {
        EXPECT_EQ(conversation, current);
        sent.emplace_back(copy, std::move(done));
    });
    controller->didSendFileURL(nullptr, a, QStringLiteral("c1"));
    controller->didSendFileURL(nullptr, b, QStringLiteral("c1"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].first, sent[1].first);
    EXPECT_EQ(sent[0].first.fileName(), QStringLiteral("report 1.pdf"));
    EXPECT_EQ(contentOf(sent[0].first), "first");
    EXPECT_EQ(contentOf(sent[1].first), "second");

    for (auto& [copy, done] : sent) {
        done();
        EXPECT_FALSE(QFileInfo::exists(copy.toLocalFile()));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy.toLocalFile()).absolutePath()));
    }
    EXPECT_EQ(contentOf(a), "first"); // the source stays
}

TEST_F(Controller, FailedCopyIsReportedAndNothingIsUploaded) {
    LogCapture log;
    int sends = 0;
    controller->setFileSender([&](const std::shared_ptr<ORVConversation>&, const QUrl&, std::function<void()> done) {
        ++sends;
        done();
    });
    QTemporaryDir directory;
    for (const QUrl& source : {QUrl::fromLocalFile(QDir(directory.path()).filePath(QStringLiteral("missing.txt"))),
                               QUrl::fromLocalFile(directory.path()), QUrl(QStringLiteral("https://example.com/a.txt"))}) {
        SCOPED_TRACE(source.toString().toStdString());
        EXPECT_FALSE(ORVConversationController::copyFileForUpload(source));
        controller->didSendFileURL(nullptr, source, QStringLiteral("c1"));
    }
    EXPECT_EQ(sends, 0);
    EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("could not be prepared for upload")));
}

} // namespace
