/*
 * Supplies fixed input for conversation tests and keeps in memory what the model does in response.
 * Every time is an offset in seconds from one constant, so builders and expectations agree without
 * reading the clock. The JSON builders produce the dictionaries the model parses, while the
 * recorders append what it calls or posts, for a test to check afterwards. The persistence and the
 * notification recorder lock their lists, but the delegate recorder does not. FacadeManager
 * changes state shared by the whole process, so two of them must not overlap: the first one
 * destroyed would clear the facade for the other.
 */
#pragma once

// Small builders shared by the conversation tests: message and reply JSON, a current user, a
// recording persistence and delegate, and a recorder of the conversation's notifications.

#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVConversationPersistence.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <mutex>

namespace orv::test {

// Seconds since 1970, the unit of the service's JSON. A double leaves room for fractions of a
// second, such as T0 + 1.5.
inline constexpr double T0 = 1'600'000'000.0;

//! A message of the service: identifier, seconds after T0, author ("me" is the current user).
inline QJsonObject messageJson(const QString& id, double seconds, const QString& author = QStringLiteral("agent"),
                               const QString& text = QString()) {
    // Only a null text gets the generated one; an empty but non-null text is kept as given.
    QJsonObject json{{QStringLiteral("type"), QStringLiteral("text")},
                     {QStringLiteral("text"), text.isNull() ? QStringLiteral("text of ") + id : text},
                     {QStringLiteral("authorId"), author},
                     {QStringLiteral("role"), author == QStringLiteral("me") ? QStringLiteral("appUser")
                                                                              : QStringLiteral("appMaker")},
                     {QStringLiteral("received"), T0 + seconds}};
    // An empty identifier leaves the key out altogether, which gives a message without an
    // identifier.
    if (!id.isEmpty()) {
        json.insert(QStringLiteral("_id"), id);
    }
    return json;
}

// Messages follow the order of ids, ten seconds apart: two ids with firstSeconds 5 are received at
// T0 + 5 and T0 + 15.
inline QJsonArray messagesJson(const QStringList& ids, double firstSeconds = 0) {
    QJsonArray array;
    double seconds = firstSeconds;
    for (const auto& id : ids) {
        array.append(messageJson(id, seconds));
        seconds += 10;
    }
    return array;
}

// The three identifiers differ on purpose, so a mix-up shows: "u2" gives "p-u2", "u2" and
// "ext-u2". The default lastReadSeconds means T0, not 1970.
inline QJsonObject participantJson(const QString& userId, qint64 unread, double lastReadSeconds = 0) {
    return {{QStringLiteral("_id"), QStringLiteral("p-") + userId},
            {QStringLiteral("appUserId"), userId},
            {QStringLiteral("userId"), QStringLiteral("ext-") + userId},
            {QStringLiteral("unreadCount"), unread},
            {QStringLiteral("lastRead"), T0 + lastReadSeconds}};
}

inline std::shared_ptr<ORVUser> makeUser(const QString& userId = QStringLiteral("me")) {
    auto user = std::make_shared<ORVUser>();
    user->setUserId(userId);
    return user;
}

// A message without an identifier is listed by its text, so local messages can be told apart too.
// The pointers must not be null.
inline QStringList idsOf(const QList<std::shared_ptr<ORVMessage>>& messages) {
    QStringList ids;
    for (const auto& message : messages) {
        ids.append(message->messageId().isEmpty() ? message->text() : message->messageId());
    }
    return ids;
}

//! A dependency manager (with no configuration fetched) installed as the facade's while it lives,
//! for what the model reads through the facade.
class FacadeManager {
public:
    FacadeManager() {
        const auto settings = ORVSettings::settingsWithIntegrationId(QStringLiteral("int1"));
        settings->setConfigBaseUrl(QStringLiteral("http://127.0.0.1:9"));
        manager = ORVDependencyManager::initWithSettings(settings);
        OrvMessagingSdk::setDependencyManager(manager);
    }
    // The facade lets go of the manager first, so nothing can reach it there while its scheduler
    // is being destroyed.
    ~FacadeManager() {
        OrvMessagingSdk::setDependencyManager(nullptr);
        manager->configFetchScheduler()->destroy();
    }
    FacadeManager(const FacadeManager&) = delete;
    FacadeManager& operator=(const FacadeManager&) = delete;

    // Declared before manager, so it is created earlier and destroyed only after this object's
    // reference to the manager is gone.
    TemporaryHome home;
    std::shared_ptr<ORVDependencyManager> manager;
};

//! A persistence that keeps conversations in memory and counts what it is asked.
class RecordingPersistence : public ORVConversationPersistence {
public:
    // Repeated saves each add an entry to stored, while byId keeps the latest per identifier. Both
    // hold the conversation itself, not a snapshot, so later changes to it show here.
    void storeConversation(const std::shared_ptr<ORVConversation>& conversation) override {
        std::lock_guard lock(mutex);
        stored.append(conversation);
        if (!conversation->conversationId().isEmpty()) {
            byId.insert(conversation->conversationId(), conversation);
        }
    }
    std::shared_ptr<ORVConversation> readConversation(const QString& conversationId) override {
        std::lock_guard lock(mutex);
        return byId.value(conversationId);
    }
    // Only notes the request: byId is untouched, so readConversation still finds the conversation.
    void removeConversation(const std::shared_ptr<ORVConversation>& conversation) override {
        std::lock_guard lock(mutex);
        removed.append(conversation);
    }
    // Both lists grow under one lock, so equal indexes describe the same call.
    void conversationHasChanged(const std::shared_ptr<ORVConversation>& conversation) override {
        std::lock_guard lock(mutex);
        changed.append(conversation);
        changedOnMainThread.append(orv::platform::MainQueue::isMainThread());
    }
    qsizetype storeCount() const {
        std::lock_guard lock(mutex);
        return stored.size();
    }

    // Public so that a test reading the lists directly can hold it while another thread may still
    // append.
    mutable std::mutex mutex;
    QList<std::shared_ptr<ORVConversation>> stored;
    QList<std::shared_ptr<ORVConversation>> removed;
    QList<std::shared_ptr<ORVConversation>> changed;
    QList<bool> changedOnMainThread;
    QHash<QString, std::shared_ptr<ORVConversation>> byId;
};

//! Records the delegate calls the conversation makes.
class RecordingDelegate : public ORVConversationDelegate {
public:
    // One inner list per call, so the outer size counts the calls.
    void didReceiveMessages(const ConversationPtr&, const QList<MessagePtr>& messages) override {
        received.append(idsOf(messages));
    }
    void didReceivePreviousMessages(const ConversationPtr&, const QList<MessagePtr>& messages) override {
        previous.append(idsOf(messages));
    }
    void unreadCountDidChange(const ConversationPtr&, quint64 count) override { unreadCounts.append(count); }

    QList<QStringList> received;
    QList<QStringList> previous;
    QList<quint64> unreadCounts;
};

//! Records the notifications one conversation posts.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const ORVConversation* conversation) {
        for (const QString& name :
             {ORVConversationDidReceiveMessagesNotification, ORVConversationDidReceivePreviousMessagesNotification,
              ORVConversationUnreadCountDidChangeNotification, ORVConversationDidMarkMessageDelivered,
              ORVConversationDidMarkAllAsReadNotification, ORVConversationDidRequestPreviousMessagesNotification}) {
            tokens.push_back(orv::platform::NotificationCenter::defaultCenter().addObserver(
                name, conversation, [this](const orv::platform::Notification& notification) {
                    // The name and its info go in together; lastInfo relies on their indexes
                    // matching.
                    std::lock_guard lock(mutex);
                    names.append(notification.name);
                    userInfos.append(notification.userInfo);
                }));
        }
    }
    QStringList all() const {
        std::lock_guard lock(mutex);
        return names;
    }
    qsizetype count(const QString& name) const { return all().count(name); }
    // Searches from the newest entry back, and gives an empty map if the name was never posted.
    QVariantMap lastInfo(const QString& name) const {
        std::lock_guard lock(mutex);
        for (qsizetype i = names.size() - 1; i >= 0; --i) {
            if (names.at(i) == name) {
                return userInfos.at(i);
            }
        }
        return {};
    }
    // A notification never posted, a missing key and an empty list all give an empty result; use
    // count to tell the first apart.
    QStringList messageIds(const QString& name, const QString& key) const {
        return idsOf(lastInfo(name).value(key).value<QList<std::shared_ptr<ORVMessage>>>());
    }

private:
    mutable std::mutex mutex;
    QStringList names;
    QList<QVariantMap> userInfos;
    // Declared last and so destroyed first, while the mutex and lists its callbacks use still
    // exist.
    std::vector<orv::platform::ObserverToken> tokens;
};

} // namespace orv::test
