// The conversation half of the user synchroniser: creating the user or a conversation (one
// request at a time, every caller answered), updating, loading and listing conversations.
#include "engine/ORVUserSynchronizer.h"

#include "engine/ORVUserLifecycleManager.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVConversationStorageManager.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVSettings.h"
#include "model/ORVAuthorInfo.h"
#include "model/ORVClientInfo.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationList.h"
#include "model/ORVJsonValues.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/core/NotificationCenter.h"

#include <QJsonArray>

namespace {

// The base's shared_from_this() yields a base pointer, so it is cast down. The object must already
// be owned by a shared_ptr, so this cannot be called from the constructor. Callbacks hold the weak
// result so that a pending request does not keep the synchroniser alive.
std::weak_ptr<ORVUserSynchronizer> weakOf(ORVUserSynchronizer& synchronizer) {
    return std::static_pointer_cast<ORVUserSynchronizer>(synchronizer.shared_from_this());
}

void postLoadNotification(const QString& name) {
    orv::platform::NotificationCenter::defaultCenter().post(name, nullptr);
}

// A null string means "not given" and leaves the key out, while an empty but non-null string is
// sent as "". An update can thus send a blank name without touching the fields it was not given.
void insertIfGiven(QJsonObject& object, const QString& key, const QString& value) {
    if (!value.isNull()) {
        object.insert(key, value);
    }
}

} // namespace

QVariantMap ORVUserSynchronizer::currentConversationInfo() const {
    return {{ORVConversationIdentifier, QVariant::fromValue(conversation())}};
}

// MARK: Creation

void ORVUserSynchronizer::startConversationOrCreateUserWithIntent(const QString& intent,
                                                                  ORVUserSynchronizerCompletion completion) {
    // A conversation that already has an identifier is answered at once on the caller's thread,
    // with no request. One without an identifier counts as not created yet and goes on to the
    // creation below.
    const auto current = conversation();
    if (current && !current->conversationId().isEmpty()) {
        if (completion) {
            completion(std::nullopt, currentConversationInfo());
        }
        return;
    }
    // The {} strings are null and the optionals are unset, so the conversation parameters hold
    // nothing but "type": "personal".
    createConversationOrUserWithName({}, {}, {}, {}, std::nullopt, std::nullopt, intent,
                                     std::move(completion));
}

// Merges overlapping creations into one request built from the first caller's arguments; later
// callers' names, metadata, messages and intent are dropped. If A, B and C call before the reply
// to A, one POST goes out with A's values, and all three completions get its result in the order
// A, B, C.
void ORVUserSynchronizer::createConversationOrUserWithName(
    const QString& name, const QString& description, const QString& iconUrl, const QString& avatarUrl,
    const std::optional<QJsonObject>& metadata,
    const std::optional<QList<std::shared_ptr<ORVMessage>>>& messages, const QString& intent,
    ORVUserSynchronizerCompletion completion) {
    {
        // The queue and the flag change under one lock, so a completion either joins the creation
        // in flight before its waiters are taken or starts a new one. It cannot be left in the
        // queue with no request to answer it.
        std::lock_guard lock(creationMutex_);
        // Null completions are not queued, which is why creationCompleted() can call every entry
        // without checking it.
        if (completion) {
            userCreationCallbacks_.push_back(std::move(completion));
        }
        if (creationInFlight_) {
            // This call's completion gets the result of the creation in flight.
            return;
        }
        creationInFlight_ = true;
    }
    QJsonObject parameters{{QStringLiteral("type"), QStringLiteral("personal")}};
    insertIfGiven(parameters, QStringLiteral("displayName"), name);
    insertIfGiven(parameters, QStringLiteral("description"), description);
    insertIfGiven(parameters, QStringLiteral("iconUrl"), iconUrl);
    if (metadata) {
        parameters.insert(QStringLiteral("metadata"), *metadata);
    }
    // Null messages and those that serialise to an empty object are skipped. A given but empty
    // list still sends "messages": [], whereas an unset one leaves the key out.
    if (messages) {
        QJsonArray list;
        for (const auto& message : *messages) {
            const QJsonObject text = message ? message->serializeTextForConversation() : QJsonObject();
            if (!text.isEmpty()) {
                list.append(text);
            }
        }
        parameters.insert(QStringLiteral("messages"), list);
    }
    // Sent outside the lock: a request refused at once answers on this thread.
    const auto weak = weakOf(*this);
    // Every outcome of the request has to reach this callback, as creationCompleted() is what
    // clears the in-flight flag; until then, new calls just queue behind it.
    auto done = [weak](const std::optional<ORVError>& error, const QVariantMap& userInfo) {
        if (const auto self = weak.lock()) {
            self->creationCompleted(error, userInfo);
        }
    };
    // The user identifier picks the request: with one, a conversation is added to the existing
    // user; without one, user and conversation are created together. The avatar URL goes with the
    // second request alone and is ignored for an existing user.
    if (!user_->userId().isEmpty()) {
        createConversationWithParameters(parameters, intent, std::move(done));
    } else {
        createUserWithParameters(parameters, avatarUrl, intent, std::move(done));
    }
}

// Takes the waiters and clears the flag under the lock, then calls them outside it. A completion
// may therefore start another creation: it would deadlock on the non-recursive mutex if called
// inside, and with the flag still set its request would never be sent.
void ORVUserSynchronizer::creationCompleted(const std::optional<ORVError>& error,
                                            const QVariantMap& userInfo) {
    std::vector<ORVUserSynchronizerCompletion> waiting;
    {
        std::lock_guard lock(creationMutex_);
        waiting.swap(userCreationCallbacks_);
        creationInFlight_ = false;
    }
    for (const auto& completion : waiting) {
        completion(error, userInfo);
    }
}

void ORVUserSynchronizer::createConversationWithParameters(const QJsonObject& parameters,
                                                           const QString& intent,
                                                           ORVUserSynchronizerCompletion completion) {
    QJsonObject body{{QStringLiteral("client"), ORVClientInfo::serializedClientInfo()},
                     {QStringLiteral("intent"), intent}};
    // insert() replaces an existing key, so a parameter named "client" or "intent" would override
    // the values above. The parameters built by createConversationOrUserWithName() use neither
    // name.
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        body.insert(it.key(), it.value());
    }
    // The completion is handed over twice: send() uses the first to refuse a null path, and the
    // reply handler uses the second once a request has gone out.
    send(QStringLiteral("POST"),
         orv::model::restPath(QStringLiteral("/v2/apps/%1/appusers/%2/conversations"),
                              {appId_, user_->userId()}),
         QStringLiteral("Create conversation"), body, completion,
         simpleReplyHandler(completion, [](ORVUserSynchronizer& self, const QJsonObject& reply) {
             self.user_->setConversationStarted(true);
             self.operationDidSucceedWithResponse(reply);
             // Read after the common handling, so the answer carries whichever conversation is
             // current once the reply has been processed.
             return self.currentConversationInfo();
         }));
}

void ORVUserSynchronizer::createUserWithParameters(const QJsonObject& parameters, const QString& avatarUrl,
                                                   const QString& intent,
                                                   ORVUserSynchronizerCompletion completion) {
    QJsonObject body = user_->serialize();
    body.insert(QStringLiteral("intent"), intent);
    // Unlike the fields passed through insertIfGiven(), an empty avatar URL is left out as well as
    // a null one.
    if (!avatarUrl.isEmpty()) {
        body.insert(QStringLiteral("avatarUrl"), avatarUrl);
    }
    // The conversation's fields are nested under their own key here, not merged into the top level
    // as they are when the user already exists.
    body.insert(QStringLiteral("conversation"), parameters);
    send(QStringLiteral("POST"), orv::model::restPath(QStringLiteral("/v2/apps/%1/appusers"), {appId_}),
         QStringLiteral("Create user"), body, completion,
         simpleReplyHandler(completion, [](ORVUserSynchronizer& self, const QJsonObject& reply) {
             // The reply must be applied to the user first: this branch runs when the user has no
             // identifier, and setLastKnownUserId() below reads the one that arrives here.
             self.user_->deserialize(reply);
             self.operationDidSucceedWithResponse(reply);
             ORVUserLifecycleManager::setLastKnownUserId(self.user_->userId(), self.appId_);
             return self.currentConversationInfo();
         }));
}

// MARK: Update and load

void ORVUserSynchronizer::updateConversationById(const QString& conversationId, const QString& name,
                                                 const QString& description, const QString& iconUrl,
                                                 const std::optional<QJsonObject>& metadata,
                                                 ORVUserSynchronizerCompletion completion) {
    // Fields that were not given stay out of the body; with none given, the request carries just
    // the client information.
    QJsonObject body{{QStringLiteral("client"), ORVClientInfo::serializedClientInfo()}};
    insertIfGiven(body, QStringLiteral("displayName"), name);
    insertIfGiven(body, QStringLiteral("description"), description);
    insertIfGiven(body, QStringLiteral("iconUrl"), iconUrl);
    if (metadata) {
        body.insert(QStringLiteral("metadata"), *metadata);
    }
    send(QStringLiteral("PUT"),
         orv::model::restPath(QStringLiteral("/v2/apps/%1/conversations/%2"), {appId_, conversationId}),
         QStringLiteral("Update conversation"), body, completion,
         simpleReplyHandler(completion, [](ORVUserSynchronizer& self, const QJsonObject&) {
             // The reply is not applied: the answer names the current conversation.
             return self.currentConversationInfo();
         }));
}

void ORVUserSynchronizer::loadConversation(const QString& conversationId,
                                           ORVUserSynchronizerCompletion completion) {
    postLoadNotification(ORVConversationLoadDidStartNotification);
    // Login is worth trying when the user has an external identifier but no user identifier yet.
    // The settings must hold an external identifier too, because logInWithCompletionHandler()
    // otherwise never calls its completion and the load would never end. In that case the
    // subscription is tried directly and fails locally with 400.
    const bool needsLogin =
        !user_->externalId().isEmpty() && user_->userId().isEmpty() && !settings_->externalId().isEmpty();
    if (!needsLogin) {
        subscribeToConversation(conversationId, std::move(completion));
        return;
    }
    const auto weak = weakOf(*this);
    logInWithCompletionHandler(
        [weak, conversationId, completion](const std::optional<ORVError>&, const QVariantMap&) {
            // Whatever the login's result: without a user identifier the load fails locally.
            if (const auto self = weak.lock()) {
                self->subscribeToConversation(conversationId, completion);
            } else {
                completion(cancellationError(), errorUserInfoForStatusCode(0, {}));
                postLoadNotification(ORVConversationLoadDidFinishNotification);
            }
        });
}

void ORVUserSynchronizer::subscribeToConversation(const QString& conversationId,
                                                  ORVUserSynchronizerCompletion completion) {
    // The subscription needs a user identifier for its author. handleNoUserIdInRequest() posts the
    // finish notification itself, so this early return still closes the load.
    if (user_->userId().isEmpty()) {
        handleNoUserIdInRequest(completion);
        return;
    }
    const QJsonObject body{{QStringLiteral("author"), ORVAuthorInfo::authorFieldForUser(user_)}};
    // The load ends with its finish notification, whatever the outcome.
    auto finish = [completion](const std::optional<ORVError>& error, const QVariantMap& userInfo) {
        if (completion) {
            completion(error, userInfo);
        }
        postLoadNotification(ORVConversationLoadDidFinishNotification);
    };
    // Both the refusal and the reply go through finish, so the completion runs first and the
    // notification follows on either path.
    send(QStringLiteral("POST"),
         orv::model::restPath(QStringLiteral("/v2/apps/%1/conversations/%2/subscribe"),
                              {appId_, conversationId}),
         QStringLiteral("Load conversation"), body, finish,
         simpleReplyHandler(finish, [](ORVUserSynchronizer& self, const QJsonObject& reply) {
             self.operationDidSucceedWithResponse(reply);
             // A successful load answers with empty user information, unlike a creation, which
             // names the current conversation.
             return QVariantMap();
         }));
}

// Answers a load locally in the shape of a server error, with code, status and description, so
// callers handle both alike. The finish notification is posted even without a completion, to match
// the start posted by loadConversation().
void ORVUserSynchronizer::handleNoUserIdInRequest(const ORVUserSynchronizerCompletion& completion) {
    if (completion) {
        completion(ORVError(ORVErrorDomainIdentifier, 400),
                   {{ORVErrorCodeIdentifier, QStringLiteral("bad_request")},
                    {ORVStatusCodeIdentifier, qint64(400)},
                    {ORVErrorDescriptionIdentifier,
                     QStringLiteral("Load conversation called for user with nil appUserId. Ignoring!")}});
    }
    postLoadNotification(ORVConversationLoadDidFinishNotification);
}

// MARK: The stored list and list replies

void ORVUserSynchronizer::loadConversationListWithCompletionHandler(
    const ORVConversationListCompletion& completion) {
    // Answers synchronously from storage, with no request. Without a storage manager the list is
    // null and the error is still unset, so callers must check the pointer.
    const auto manager = conversationStorageManager();
    completion(std::nullopt, manager ? manager->getConversationList() : nullptr);
}

void ORVUserSynchronizer::loadConversations(const ORVConversationsCompletion& completion) {
    const auto manager = conversationStorageManager();
    const auto list = manager ? manager->getConversationList() : nullptr;
    // A missing manager or list becomes an empty result without an error, which callers cannot
    // tell apart from a user who has no conversations.
    completion(std::nullopt, list ? list->conversations() : QList<std::shared_ptr<ORVConversation>>());
}

// Stores the listed conversations, marks the first message of the first conversation as delivered,
// and then loads that conversation unless storage is already in sync for the current one.
void ORVUserSynchronizer::handleConversationsResponse(const QJsonObject& response) {
    const auto list = ORVConversationList::initWithAppId(appId_, user_);
    list->deserialize(response);
    const auto manager = conversationStorageManager();
    const auto current = conversation();
    // Taken before the current conversation can be filled in below, so both the storing and the
    // later choice use the identifier as it was when the reply arrived.
    const QString currentId = current ? current->conversationId() : QString();
    if (manager) {
        manager->storeConversationList(list, currentId);
    }
    const auto conversations = list->conversations();
    // An empty list has already been stored by now; there is just nothing to mark or load.
    if (conversations.isEmpty() || !conversations.first()) {
        return;
    }
    const auto first = conversations.first();
    const auto firstMessages = first->messages();
    if (!firstMessages.isEmpty() && firstMessages.first()) {
        first->markMessageDelivered(firstMessages.first()->messageId());
    }
    // With a current identifier, messages in sync in storage end the work here. A current
    // conversation without an identifier is filled from the reply's first entry before the load.
    // With no current conversation, the load follows directly.
    if (!currentId.isEmpty()) {
        if (manager && manager->messagesAreInSyncInStorageForConversationId(currentId)) {
            return;
        }
    } else if (current) {
        current->deserialize(response.value(QStringLiteral("conversations")).toArray().at(0).toObject());
    }
    const auto weak = weakOf(*this);
    // The load's error is ignored, so the follow-up runs after a failed load too, provided the
    // synchroniser still exists.
    loadConversation(first->conversationId(), [weak](const std::optional<ORVError>&, const QVariantMap&) {
        // Only the profile clean-up, the realtime set-up and the upload scheduling run again.
        if (const auto self = weak.lock()) {
            self->operationDidSucceedWithResponse({});
        }
    });
}
