/*
 * Records what the code under test asks for and leaves the answers to the test, with no server or
 * timer involved. A test usually fills the stored list first, lets the code run, checks the
 * recorded ids, intents or page count, and then calls the held completion with the outcome it
 * wants. Each kind of request has one slot for its completion, so a second request replaces the
 * first one's. The network fake answers from a flag that can be changed at any moment.
 */
#pragma once

// Fakes of what the conversation list stands on: the user synchroniser (the stored list, loads
// and creations held until the test answers them), the controller that pages, and the network.

#include "engine/ORVConversationListControllerProtocol.h"
#include "engine/ORVUserSynchronizer.h"
#include "foundation/ORVUtilitySettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationList.h"
#include "model/ORVUser.h"

#include <QStringList>

#include <atomic>

namespace orv::test {

class FakeUsers : public ORVUserSynchronizerProtocol {
public:
    // Never calls its completion, so code that waits for this one gets no answer.
    void loadConversations(const ORVConversationsCompletion&) override {}
    // Answers before it returns, with no error. The list is null until storeConversations has run
    // or a test has set it.
    void loadConversationListWithCompletionHandler(const ORVConversationListCompletion& completion) override {
        completion(std::nullopt, list);
    }
    // Every id is kept in order, but only the latest completion. The test calls pendingLoad to end
    // the load.
    void loadConversation(const QString& conversationId, ORVUserSynchronizerCompletion completion) override {
        loads.append(conversationId);
        pendingLoad = std::move(completion);
    }
    // Only the intent is recorded; the other arguments are ignored. No conversation is made until
    // the test calls pendingCreate with a result.
    void createConversationOrUserWithName(const QString&, const QString&, const QString&, const QString&,
                                          const std::optional<QJsonObject>&,
                                          const std::optional<QList<std::shared_ptr<ORVMessage>>>&,
                                          const QString& intent, ORVUserSynchronizerCompletion completion) override {
        intents.append(intent);
        pendingCreate = std::move(completion);
    }
    std::shared_ptr<ORVConversation> conversation() const override { return current; }
    void setConversation(const std::shared_ptr<ORVConversation>& conversation) override { current = conversation; }

    //! Stores a list of conversations "c0".."c<count-1>", newest first.
    void storeConversations(int count, bool hasMore) {
        list = ORVConversationList::initWithAppId(QStringLiteral("app"), user);
        QList<std::shared_ptr<ORVConversation>> conversations;
        for (int i = 0; i < count; ++i) {
            auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), user);
            conversation->setConversationId(QStringLiteral("c%1").arg(i));
            conversation->setDisplayName(QStringLiteral("Conversation %1").arg(i));
            conversations.append(conversation);
        }
        list->setConversations(conversations);
        list->setHasMore(hasMore);
    }

    std::shared_ptr<ORVUser> user = std::make_shared<ORVUser>();
    std::shared_ptr<ORVConversationList> list;
    std::shared_ptr<ORVConversation> current;
    QStringList loads;
    ORVUserSynchronizerCompletion pendingLoad;
    QStringList intents;
    ORVUserSynchronizerCompletion pendingCreate;
};

class FakeListController : public ORVConversationListControllerProtocol {
public:
    // The count goes up with each request, so a test can tell whether a page was asked for twice.
    // The page stays open until pending is called.
    void getMoreConversations(ORVErrorCompletion completion) override {
        ++pages;
        pending = std::move(completion);
    }
    ReloadCallback reloadConversationList() const override { return reload; }
    // Kept so that a test can call reload itself, in the controller's place.
    void setReloadConversationList(ReloadCallback callback) override { reload = std::move(callback); }

    int pages = 0;
    ORVErrorCompletion pending;
    ReloadCallback reload;
};

class FakeNetwork : public ORVUtilitySettings {
public:
    // Read afresh on each call, so a change of the flag counts from the next question on.
    bool isNetworkAvailable() override { return available.load(); }
    // Every file measures 0 bytes here, whatever its URL, and none is opened.
    qint64 sizeForFile(const QUrl&) override { return 0; }
    qint64 messageFileSizeLimit() override { return ORVMessageFileSizeLimit; }
    QString getUniqueDeviceIdentifier() override { return QStringLiteral("device"); }
    QJsonObject serializedClientInfo() override { return {}; }

    // Atomic, so a test may switch it while another thread is reading it. The network starts out
    // available.
    std::atomic<bool> available{true};
};

} // namespace orv::test
