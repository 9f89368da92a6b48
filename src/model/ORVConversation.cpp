/*
 * Holds one conversation's messages, participants and attributes, and keeps them in step with
 * service replies, the store and observers. A reply enters through deserialize, which sends a
 * foreign one to handleNewOrChangedConversation and merges the rest into the held list. The lists
 * are guarded by the object's own re-entrant lock and the single fields by fieldMutex_. Saves and
 * announcements requested while the lock is held are queued and run once its outermost hold ends,
 * so outside code is called without it. A message index is kept between merges and must be updated
 * or dropped whenever the list changes.
 */
#include "model/ORVConversation.h"

#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVConversationPersistence.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVConversationJson.h"
#include "model/ORVRecordSupport.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageMergeIndex.h"
#include "model/ORVUser.h"
#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"

#include <QJsonArray>

#include <algorithm>

using orv::model::identifiersMatch;
using orv::model::jsonBool;
using orv::model::jsonIdentifier;
using orv::model::jsonString;
using orv::model::restPath;
using orv::platform::MainQueue;
using orv::platform::NotificationCenter;

namespace {

// "previous" or, when absent, "hasPrevious" (and the same for "next"/"hasNext").
bool pagingFlag(const QJsonObject& reply, const QString& key, const QString& fallbackKey) {
    // The first key decides whenever it is present, even when false: "previous": false beside
    // "hasPrevious": true gives false.
    return orv::model::jsonHas(reply, key) ? jsonBool(reply, key) : jsonBool(reply, fallbackKey);
}

// A list the reply carries; a JSON null (or a value of another type) is no list at all, so it
// leaves the held one alone rather than emptying it.
bool hasList(const QJsonObject& object, const QString& key) {
    // An empty array does count as a list, so "participants": [] empties the held participants
    // while "participants": null does not.
    return object.value(key).isArray();
}

// These are the messages the service has not accepted. A refresh carries them over, and
// clearExpiredMessages drops the old ones.
bool isUnsentOrFailed(const std::shared_ptr<ORVMessage>& message) {
    const auto status = message->uploadStatus();
    return status == ORVMessageUploadStatusUnsent || status == ORVMessageUploadStatusFailed;
}

// Registration happens during static initialisation. initWithUnarchiver mentions the constant so
// that it counts as used.
const bool registered = orv::model::registerArchiveClass<ORVConversation>();

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

ORVConversation::ORVConversation() : typingTimeoutTimer_(std::make_unique<orv::platform::Timer>()) {}

// Delegates to the default constructor, so the typing timer exists whichever constructor ran.
ORVConversation::ORVConversation(const QString& appId, std::shared_ptr<ORVUser> user) : ORVConversation() {
    appId_ = appId;
    user_ = std::move(user);
}

// Each completion is copied into its block, so the queued call does not touch the object being
// destroyed. The caller gets a cancelled error and a null message, after the destructor rather
// than from inside it.
ORVConversation::~ORVConversation() {
    // Uploads still waiting for their other half are answered, never dropped.
    for (const auto& entry : std::as_const(pendingFileUploads_)) {
        if (entry.completion) {
            MainQueue::async([completion = entry.completion] {
                completion(ORVError(orv::platform::URLErrorDomain, orv::platform::URLErrorCancelled), nullptr);
            });
        }
    }
}

ORVConversation::ConversationPtr ORVConversation::initWithAppId(const QString& appId, std::shared_ptr<ORVUser> user) {
    return std::make_shared<ORVConversation>(appId, std::move(user));
}

// The settings argument is ignored; the result is the same as from initWithAppId.
ORVConversation::ConversationPtr ORVConversation::conversationWithAppId(const QString& appId,
                                                                        std::shared_ptr<ORVUser> user,
                                                                        const std::shared_ptr<ORVSettings>&) {
    return initWithAppId(appId, std::move(user));
}

// ---------------------------------------------------------------------------------------------
// The lock and the work deferred until it is released

void ORVConversation::lock() const {
    // The lock may be taken again by the thread that holds it, which deserialize relies on when it
    // calls the locking setters. Only the outermost hold (depth 0 to 1) records the owner, and
    // lockOwner_ is atomic because heldByCurrentThread reads it without the mutex.
    mutex_.lock();
    if (lockDepth_++ == 0) {
        lockOwner_.store(std::this_thread::get_id());
    }
}

// With two nested holds the first unlock brings the depth from 2 to 1 and runs nothing; the second
// brings it to 0 and takes the whole queue. The queue is moved to a local while the mutex is still
// held, because another thread may start filling deferred_ as soon as it is released.
void ORVConversation::unlock() const {
    std::vector<std::function<void()>> deferred;
    if (--lockDepth_ == 0) {
        lockOwner_.store(std::thread::id());
        deferred.swap(deferred_);
        // Cleared together with the queue, so a save asked for under a later hold is queued again.
        saveDeferred_ = false;
    }
    mutex_.unlock();
    // Blocks run in the order they were queued and without the lock, so they may take it again or
    // call into the stores.
    for (auto& block : deferred) {
        block();
    }
}

// Answers for the calling thread only: another thread holding the lock gives false here.
bool ORVConversation::heldByCurrentThread() const {
    return lockOwner_.load() == std::this_thread::get_id();
}

// deferred_ needs no guard of its own, since it is filled only by a thread that holds the lock.
// Without the lock the block runs at once, before this call returns, so callers cannot count on it
// being delayed.
void ORVConversation::afterUnlock(std::function<void()> block) const {
    if (heldByCurrentThread()) {
        deferred_.push_back(std::move(block));
        return;
    }
    block();
}

// ---------------------------------------------------------------------------------------------
// Lists

ORVConversation::MessageList ORVConversation::messages() const {
    // The list is returned by value, so a caller can walk it without the lock while the held one
    // changes. The message objects themselves are shared.
    std::lock_guard guard(*this);
    return internalMessages_;
}

void ORVConversation::setMessages(const MessageList& messages) {
    {
        std::lock_guard guard(*this);
        // The change is built before the assignment, while the old list is still at hand for
        // observers.
        announceMessagesChange(MessagesChange::setting(MessagesKey, internalMessages_, messages));
        internalMessages_ = messages;
        // The index describes the old list; the next merge builds a new one unless mergeMessages
        // puts its own back.
        heldIndex_.reset();
    }
    // Outside the inner scope, so it stores at once for a plain caller and is queued when an outer
    // hold remains, as in deserialize.
    saveToDisk();
}

ORVParticipantList ORVConversation::participants() const {
    std::lock_guard guard(*this);
    return internalParticipants_;
}

// The unread count is not recomputed here; callers that want it to follow the participants set it
// afterwards.
void ORVConversation::setParticipants(const ORVParticipantList& participants) {
    {
        std::lock_guard guard(*this);
        internalParticipants_ = participants;
    }
    saveToDisk();
}

qsizetype ORVConversation::messageCount() const {
    return countOfMessages();
}

qsizetype ORVConversation::countOfMessages() const {
    std::lock_guard guard(*this);
    return internalMessages_.size();
}

ORVConversation::MessagePtr ORVConversation::objectInMessagesAtIndex(qsizetype index) const {
    std::lock_guard guard(*this);
    // An index outside the list gives null, which also covers a list that shrank after the caller
    // asked for its count.
    if (index < 0 || index >= internalMessages_.size()) {
        return nullptr;
    }
    return internalMessages_.at(index);
}

// An index equal to the size appends; a null message or any other index out of range is ignored.
// Observers hear of the insertion, but nothing is saved here.
void ORVConversation::insertObject(const MessagePtr& message, qsizetype index) {
    std::lock_guard guard(*this);
    if (!message || index < 0 || index > internalMessages_.size()) {
        return;
    }
    // The held index follows one insertion (an appended realtime message is looked up in it next).
    if (heldIndex_ && heldIndex_->isCurrent()) {
        // The order flag stays true only if the new date fits between its neighbours, equal dates
        // included. With held dates 10 and 20, inserting 15 at index 1 keeps it, while inserting
        // 25 there clears it, and the next continuing merge then sorts the whole list.
        const qint64 date = ORVMessageMergeIndex::dateKey(message);
        heldSorted_ =
            heldSorted_ &&
            (index == 0 || ORVMessageMergeIndex::dateKey(internalMessages_.at(index - 1)) <= date) &&
            (index == internalMessages_.size() ||
             date <= ORVMessageMergeIndex::dateKey(internalMessages_.at(index)));
        heldIndex_->add(message);
    } else {
        // An index that is no longer current cannot be corrected by one addition, so it is dropped
        // and rebuilt when next needed.
        heldIndex_.reset();
    }
    internalMessages_.insert(index, message);
    announceMessagesChange(MessagesChange::insertion(MessagesKey, {index}, {message}));
}

// Takes positions in any order; those out of range and repeats are left out first, so {5, 1, 1,
// 99} on a list of eight removes 1 and 5. All positions refer to the list as it was before the
// call.
void ORVConversation::removeMessagesAtIndexes(const QList<qsizetype>& indexes) {
    std::lock_guard guard(*this);
    QList<qsizetype> valid;
    for (const qsizetype index : indexes) {
        if (index >= 0 && index < internalMessages_.size()) {
            valid.append(index);
        }
    }
    std::sort(valid.begin(), valid.end());
    valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
    if (valid.isEmpty()) {
        return;
    }
    if (heldIndex_ && !heldIndex_->isCurrent()) {
        heldIndex_.reset();
    }
    MessageList removed;
    for (const qsizetype index : valid) {
        // Removed messages are collected before the list shrinks, in ascending order to match the
        // positions in the announcement.
        removed.append(internalMessages_.at(index));
        if (heldIndex_) {
            heldIndex_->remove(internalMessages_.at(index));
        }
    }
    // Runs of neighbouring positions go at once, the last run first.
    for (qsizetype end = valid.size(); end > 0;) {
        // Working from the back keeps the earlier positions valid. For {1, 2, 5} the first round
        // removes one entry at 5, and the second joins 1 and 2 and removes two entries at 1.
        qsizetype start = end - 1;
        while (start > 0 && valid.at(start - 1) == valid.at(start) - 1) {
            --start;
        }
        internalMessages_.remove(valid.at(start), end - start);
        end = start;
    }
    announceMessagesChange(MessagesChange::removal(MessagesKey, valid, removed));
}

void ORVConversation::replaceObjectInMessagesAtIndex(qsizetype index, const MessagePtr& message) {
    std::lock_guard guard(*this);
    if (!message || index < 0 || index >= internalMessages_.size()) {
        return;
    }
    const MessagePtr old = internalMessages_.at(index);
    internalMessages_[index] = message;
    // The index still knows the old message and the new date may break the order, so it is
    // dropped.
    heldIndex_.reset();
    announceMessagesChange(MessagesChange::replacement(MessagesKey, {index}, {old}, {message}));
}

// Without observers nothing is queued. The check is made at the time of the change, so an observer
// added before the lock is released does not hear of it.
void ORVConversation::announceMessagesChange(MessagesChange change) {
    if (!messagesObservers_.hasObservers()) {
        return;
    }
    afterUnlock([this, change = std::move(change)] { messagesObservers_.notify(change); });
}

orv::platform::ObservationToken ORVConversation::observeMessages(std::function<void(const MessagesChange&)> observer) {
    return messagesObservers_.observe(std::move(observer));
}

orv::platform::ObservationToken ORVConversation::observeConversationId(
    std::function<void(const ConversationIdChange&)> observer) {
    return conversationIdObservers_.observe(std::move(observer));
}

// Observers are told even when the identifier is the same as before. fieldMutex_ is released
// first, because an observer may read the identifier and would otherwise wait for it.
void ORVConversation::setConversationId(const QString& conversationId) {
    QString old;
    {
        std::lock_guard lock(fieldMutex_);
        old = conversationId_;
        conversationId_ = conversationId;
    }
    afterUnlock([this, change = ConversationIdChange{ConversationIdKey, old, conversationId}] {
        conversationIdObservers_.notify(change);
    });
}

// Neither announces nor saves. It fills copies and conversations rebuilt from a reply, whose
// callers decide what is stored and who is told.
void ORVConversation::replaceListsSilently(const MessageList& messages, const ORVParticipantList& participants) {
    std::lock_guard guard(*this);
    internalMessages_ = messages;
    internalParticipants_ = participants;
    heldIndex_.reset();
}

// ---------------------------------------------------------------------------------------------
// Fields

ORV_LOCKED_ACCESSORS(ORVConversation, QString, fieldMutex_, displayName_, displayName, setDisplayName)
ORV_LOCKED_ACCESSORS(ORVConversation, QString, fieldMutex_, conversationDescription_, conversationDescription,
                     setConversationDescription)
ORV_LOCKED_ACCESSORS(ORVConversation, QString, fieldMutex_, iconUrl_, iconUrl, setIconUrl)
ORV_LOCKED_ACCESSORS(ORVConversation, QJsonObject, fieldMutex_, metadata_, metadata, setMetadata)
ORV_LOCKED_ACCESSORS(ORVConversation, QDateTime, fieldMutex_, businessLastRead_, businessLastRead, setBusinessLastRead)
ORV_LOCKED_ACCESSORS(ORVConversation, QDateTime, fieldMutex_, lastUpdatedAt_, lastUpdatedAt, setLastUpdatedAt)
QDateTime ORVConversation::lastTypingStartEvent() const {
    std::lock_guard lock(fieldMutex_);
    return lastTypingStartEvent_;
}

// Each call counts the generation up, also when the date is null or unchanged, and under the same
// lock as the date so the two move together.
void ORVConversation::setLastTypingStartEvent(const QDateTime& value) {
    std::lock_guard lock(fieldMutex_);
    lastTypingStartEvent_ = value;
    ++typingGeneration_;
}

ORV_LOCKED_ACCESSORS(ORVConversation, QDateTime, fieldMutex_, lastUploadedTypingStartEvent_,
                     lastUploadedTypingStartEvent, setLastUploadedTypingStartEvent)
ORV_LOCKED_ACCESSORS(ORVConversation, QString, fieldMutex_, appId_, appId, setAppId)

QString ORVConversation::conversationId() const {
    std::lock_guard lock(fieldMutex_);
    return conversationId_;
}

std::shared_ptr<ORVUser> ORVConversation::user() const {
    std::lock_guard lock(fieldMutex_);
    return user_;
}

void ORVConversation::setUser(std::shared_ptr<ORVUser> value) {
    std::lock_guard lock(fieldMutex_);
    user_ = std::move(value);
}

// The delegate is held weakly: the result is null once its owner has let it go, and the returned
// pointer keeps it alive for the length of a call.
std::shared_ptr<ORVConversationDelegate> ORVConversation::delegate() const {
    std::lock_guard lock(fieldMutex_);
    return delegate_.lock();
}

void ORVConversation::setDelegate(const std::weak_ptr<ORVConversationDelegate>& delegate) {
    std::lock_guard lock(fieldMutex_);
    delegate_ = delegate;
}

std::shared_ptr<ORVConversationPersistence> ORVConversation::persistence() const {
    std::lock_guard lock(fieldMutex_);
    return persistence_.lock();
}

void ORVConversation::setPersistence(const std::weak_ptr<ORVConversationPersistence>& persistence) {
    std::lock_guard lock(fieldMutex_);
    persistence_ = persistence;
}

quint64 ORVConversation::unreadCount() const {
    return unreadCount_.load();
}

void ORVConversation::setUnreadCount(quint64 value) {
    // The exchange compares and stores in one step, so of two threads setting the same new value
    // only one announces it.
    if (unreadCount_.exchange(value) != value) {
        notifyUnreadCountChanged();
    }
}

bool ORVConversation::hasPreviousMessages() const {
    return hasPreviousMessages_.load();
}

void ORVConversation::setHasPreviousMessages(bool value) {
    hasPreviousMessages_.store(value);
}

bool ORVConversation::hasPagedBack() const {
    return hasPagedBack_.load();
}

void ORVConversation::setHasPagedBack(bool value) {
    hasPagedBack_.store(value);
}

// True once the user has started, or regardless of the user when the configuration allows several
// conversations. A missing user, manager or configuration counts as no.
bool ORVConversation::conversationStarted() const {
    const auto currentUser = user();
    if (currentUser && currentUser->conversationStarted()) {
        return true;
    }
    const auto manager = OrvMessagingSdk::dependencyManager();
    const auto config = manager ? manager->config() : nullptr;
    return config && config->multiConvoEnabled();
}

// ---------------------------------------------------------------------------------------------
// Persistence

void ORVConversation::saveToDisk() {
    // However many setters ask for a save under one hold, a single block is queued; it stores the
    // state found after the release, not the state at the time of the first request.
    if (heldByCurrentThread()) {
        // Storing archives the conversation and takes the stores' lock: never under ours.
        if (!saveDeferred_) {
            saveDeferred_ = true;
            deferred_.push_back([this] { saveToDisk(); });
        }
        return;
    }
    // Without a live persistence, or when no shared pointer owns this object, the save is silently
    // left out. Conversations from initWithAppId have no persistence until one is set.
    const auto store = persistence();
    const auto self = weak_from_this().lock();
    if (store && self) {
        store->storeConversation(self);
    }
}

void ORVConversation::removeFromDisk() {
    afterUnlock([this] {
        const auto store = persistence();
        const auto self = weak_from_this().lock();
        if (store && self) {
            store->removeConversation(self);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Remote object

QString ORVConversation::remotePath() const {
    const QString app = appId();
    const QString id = conversationId();
    // No path exists before the service has given the conversation an identifier; the null string
    // tells callers so.
    if (app.isEmpty() || id.isEmpty()) {
        return {};
    }
    return restPath(QStringLiteral("/v2/apps/%1/conversations/%2"), {app, id});
}

QString ORVConversation::messagesRemotePath() const {
    const QString path = remotePath();
    // The null string is passed on unchanged, since appending to it would give a bare "/messages".
    // With app "a1" and identifier "c1" the path is /v2/apps/a1/conversations/c1/messages.
    return path.isNull() ? QString() : path + QStringLiteral("/messages");
}

QJsonObject ORVConversation::serialize() const {
    return {};
}

// ---------------------------------------------------------------------------------------------
// Applying a reply

QString ORVConversation::currentUserId() const {
    const auto currentUser = user();
    return currentUser ? currentUser->userId() : QString();
}

// The new messages belong to the given conversation, which need not be this one, while the user's
// own identifier is taken from here. Entries that are not objects are skipped, so the result may
// be shorter than the array; a missing list gives an empty one.
ORVConversation::MessageList ORVConversation::createMessagesFromObject(const QJsonObject& reply,
                                                                       const ConversationPtr& conversation) const {
    MessageList result;
    const QJsonArray array = reply.value(QStringLiteral("messages")).toArray();
    result.reserve(array.size());
    const QString ownId = currentUserId();
    for (const auto& value : array) {
        if (!value.isObject()) {
            continue;
        }
        result.append(ORVMessage::initWithServiceJson(value.toObject(), ownId, conversation));
    }
    return result;
}

ORVParticipantList ORVConversation::createParticipantsFromObject(const QJsonObject& reply) {
    QJsonValue source = reply.value(QStringLiteral("participants"));
    // A list at the top of the reply wins over one inside "conversation". When neither is a list
    // the result is empty, so callers that must not wipe the held participants check with hasList
    // first.
    if (!hasList(reply, QStringLiteral("participants"))) {
        source = reply.value(QStringLiteral("conversation")).toObject().value(QStringLiteral("participants"));
    }
    ORVParticipantList result;
    for (const auto& value : source.toArray()) {
        if (value.isObject()) {
            result.append(ORVParticipant::initWithDictionary(value.toObject()));
        }
    }
    return result;
}

void ORVConversation::updateLastUpdatedAt(const QJsonObject& object) {
    // A time that cannot be read (null, not a number, out of range) leaves the held one.
    if (const auto date = orv::model::jsonOptionalSecondsDate(object, QStringLiteral("lastUpdatedAt"))) {
        setLastUpdatedAt(*date);
    }
}

// The caller must hold the lock, because the participants are read without taking it. The user is
// taken from the field at that moment, so it has to be set before the count is asked for.
quint64 ORVConversation::unreadCountFromParticipantsLocked() const {
    return static_cast<quint64>(ORVParticipant::getUnreadCountFromParticipants(internalParticipants_, currentUserId()));
}

// Accepts an envelope with a "conversation" object, a bare conversation, and a page of messages
// with paging flags. Without an envelope the reply itself is read as the conversation.
void ORVConversation::deserialize(const QJsonObject& reply) {
    const bool hasEnvelope = reply.value(QStringLiteral("conversation")).isObject();
    const QJsonObject conversation = hasEnvelope ? reply.value(QStringLiteral("conversation")).toObject() : reply;

    // Identity: adopt the first identifier; a reply naming another conversation goes elsewhere.
    const QString replyId = jsonIdentifier(conversation, QStringLiteral("_id"));
    const QString heldId = conversationId();
    if (!identifiersMatch(replyId, heldId)) {
        // Only two known and different identifiers send the reply elsewhere. A reply without an
        // identifier, such as a page of messages, is applied to this conversation.
        if (!heldId.isEmpty() && !replyId.isEmpty()) {
            handleNewOrChangedConversation(reply);
            return;
        }
        if (heldId.isEmpty() && !replyId.isEmpty()) {
            setConversationId(replyId);
        }
    }

    // The rest runs under the lock, so the saves and announcements of one reply are made once,
    // together, after it (the reply naming another conversation above stays outside it: it
    // stores that conversation).
    // Messages are built before taking it: parsing needs no lock.
    const MessageList built = createMessagesFromObject(reply, weak_from_this().lock());
    std::lock_guard guard(*this);

    // A page of older messages carries no conversation: it must not wipe the attributes.
    const bool describesConversation = hasEnvelope || orv::model::jsonHas(conversation, QStringLiteral("_id"));
    // The attributes are replaced as a group: a describing reply without "displayName" clears the
    // held name.
    if (describesConversation) {
        setDisplayName(jsonString(conversation, QStringLiteral("displayName")));
        setConversationDescription(jsonString(conversation, QStringLiteral("description")));
        setIconUrl(jsonString(conversation, QStringLiteral("iconUrl")));
        setMetadata(conversation.value(QStringLiteral("metadata")).toObject());
    }
    // Participants are set before the messages, because the merge below computes the unread count
    // from them.
    if (hasList(reply, QStringLiteral("participants")) ||
        hasList(reply.value(QStringLiteral("conversation")).toObject(), QStringLiteral("participants"))) {
        setParticipants(createParticipantsFromObject(reply));
    }
    if (describesConversation) {
        setBusinessLastRead(orv::model::jsonSecondsDate(conversation, QStringLiteral("appMakerLastRead")));
    }
    updateLastUpdatedAt(reply);

    // A true "next" means newer messages follow this page, so it answers a request for history.
    const bool olderPage = pagingFlag(reply, QStringLiteral("next"), QStringLiteral("hasNext"));
    if (!hasList(reply, QStringLiteral("messages"))) {
        if (olderPage) {
            // The screen waits for this answer to leave its "retrieving history" state.
            setHasPreviousMessages(pagingFlag(reply, QStringLiteral("previous"), QStringLiteral("hasPrevious")));
            notifyPreviousMessagesReceived({});
        }
        return;
    }

    const auto has = [&reply](const char* key) { return orv::model::jsonHas(reply, QString::fromLatin1(key)); };
    // A list entry is a bare conversation with messages but no paging flags, for example {"_id":
    // "c1", "messages": [...]}. It says nothing about older pages, so the paging state stays as it
    // is.
    const bool listEntry =
        !has("conversation") && !has("previous") && !has("hasPrevious") && !has("next") && !has("hasNext");
    if (listEntry) {
        ORVMessageMergeIndex index;
        MessageList list;
        for (const auto& message : built) {
            if (index.appendIfAbsent(message)) {
                list.append(message);
            }
        }
        // An empty list leaves the held messages alone. Otherwise the entry's messages replace
        // them in the order received, each repeated one taken once.
        if (!list.isEmpty()) {
            setMessages(list);
        }
        // Without participants the count would come out of an empty list, so the held one is kept.
        if (!internalParticipants_.isEmpty()) {
            setUnreadCount(unreadCountFromParticipantsLocked());
        }
        saveToDisk();
        return;
    }
    mergeMessages(reply, built);
}

// The index is moved out, leaving heldIndex_ null until mergeMessages puts it back. The kept order
// flag is valid only along with a current index; otherwise both are worked out anew from the held
// list.
std::unique_ptr<ORVMessageMergeIndex> ORVConversation::takeHeldIndex(bool& sorted) {
    if (heldIndex_ && heldIndex_->isCurrent()) {
        sorted = heldSorted_;
        return std::move(heldIndex_);
    }
    auto index = std::make_unique<ORVMessageMergeIndex>(internalMessages_);
    // A list holding a null entry is never taken as ordered: the full merge leaves nulls out.
    sorted = internalMessages_.isEmpty() || internalMessages_.first();
    for (qsizetype i = 1; i < internalMessages_.size() && sorted; ++i) {
        sorted = internalMessages_.at(i) &&
                 index->dateKey(internalMessages_.at(i - 1)) <= index->dateKey(internalMessages_.at(i));
    }
    return index;
}

// The held list must be in date order and added must not be empty, since its first and last
// entries are read. mergeMessages calls this only when both hold.
void ORVConversation::placeNewMessages(const ORVMessageMergeIndex& index, MessageList added) {
    index.sortByDate(added);
    MessageList old;
    const bool observed = messagesObservers_.hasObservers();
    // Keeping a second reference to the list makes the change below copy it, so the old list is
    // kept only when somebody will receive it.
    if (observed) {
        old = internalMessages_;
    }
    // A stable sort of the held list (in date order) followed by the new messages: held messages
    // stay before new ones of the same date.
    if (internalMessages_.isEmpty() || index.dateKey(added.last()) < index.dateKey(internalMessages_.first())) {
        for (auto it = added.crbegin(); it != added.crend(); ++it) {
            internalMessages_.prepend(*it);
        }
    } else if (index.dateKey(added.first()) >= index.dateKey(internalMessages_.last())) {
        internalMessages_.append(added);
    } else {
        MessageList merged;
        merged.reserve(internalMessages_.size() + added.size());
        // On equal dates std::merge takes from the first range, which keeps held messages first
        // here too.
        std::merge(internalMessages_.cbegin(), internalMessages_.cend(), added.cbegin(), added.cend(),
                   std::back_inserter(merged),
                   [&index](const MessagePtr& a, const MessagePtr& b) { return index.dateKey(a) < index.dateKey(b); });
        internalMessages_ = std::move(merged);
    }
    if (observed) {
        announceMessagesChange(MessagesChange::setting(MessagesKey, old, internalMessages_));
    }
    saveToDisk();
}

// Merges one page under the lock and then announces the outcome. The unread count, paging flags,
// list and index change under one hold, so no other thread taking the lock sees the new list with
// the old count.
void ORVConversation::mergeMessages(const QJsonObject& reply, const MessageList& built) {
    const bool hasPrevious = pagingFlag(reply, QStringLiteral("previous"), QStringLiteral("hasPrevious"));
    const bool olderPage = pagingFlag(reply, QStringLiteral("next"), QStringLiteral("hasNext"));
    MessageList previousMessages;
    MessageList newMessages;
    {
        std::lock_guard guard(*this);
        // Once the user has paged back, a newest page that still has messages before it must not
        // throw the loaded history away. When hasPrevious is false and this is no older page, the
        // page reaches the start and can replace the list.
        const bool continuing = olderPage || (hasPrevious && hasPagedBack());
        // A continuing page merges into the held list (in date order, it only needs the page's
        // new messages placed); any other replaces the list with the page.
        bool heldInOrder = false;
        std::unique_ptr<ORVMessageMergeIndex> index =
            continuing ? takeHeldIndex(heldInOrder) : std::make_unique<ORVMessageMergeIndex>();
        MessageList added;
        // The result has one entry per built message, and only those marked absent are added, so a
        // message already held keeps its present object.
        const std::vector<bool> absent = index->appendEachIfAbsent(built);
        for (qsizetype i = 0; i < built.size(); ++i) {
            if (absent[static_cast<size_t>(i)]) {
                added.append(built.at(i));
            }
        }
        if (olderPage) {
            // The screen hears of the whole page, also of the messages it holds already.
            previousMessages = built;
        }
        // The index already holds the page, so an unsent message that the page also contains is
        // not added a second time.
        if (!continuing) {
            // The user's messages the service does not hold yet survive a refresh.
            for (const auto& message : internalMessages_) {
                if (isUnsentOrFailed(message) && index->appendIfAbsent(message)) {
                    added.append(message);
                }
            }
            setHasPreviousMessages(hasPrevious);
        }
        MessageList merged;
        const bool placed = continuing && heldInOrder;
        // The slow path sorts everything: for a continuing page the held messages plus the new
        // ones, otherwise the page plus the surviving unsent ones.
        if (!placed) {
            if (continuing) {
                merged.reserve(internalMessages_.size() + added.size());
                for (const auto& message : internalMessages_) {
                    if (message) {
                        merged.append(message);
                    }
                }
            }
            merged.append(added);
            index->sortByDate(merged);
        }

        // A placed page is unchanged when it brought nothing new. Otherwise both lists are
        // compared pair by pair, by pointer first and by content only when the pointers differ.
        const bool unchanged =
            placed ? added.isEmpty()
                   : merged.size() == internalMessages_.size() &&
                         std::equal(merged.cbegin(), merged.cend(), internalMessages_.cbegin(),
                                    [](const MessagePtr& a, const MessagePtr& b) { return a == b || a->isEqual(*b); });
        if (unchanged) {
            if (!continuing) {
                // Equal in content, but the index was built from the page's objects, so the list
                // takes those same objects. Observers are not told.
                internalMessages_ = merged;
            }
            if (olderPage) {
                setHasPreviousMessages(hasPrevious);
            }
            const quint64 before = unreadCount();
            setUnreadCount(unreadCountFromParticipantsLocked());
            // A continuing page that added nothing and left the count alone asks for no save here.
            if (!continuing || unreadCount() != before) {
                saveToDisk();
            }
            // The held list kept its order (a continuing page) or is the sorted page.
            heldSorted_ = continuing ? heldInOrder : true;
        } else {
            if (!continuing) {
                // A replaced list holds only the newest page again, so the next refresh may
                // replace it too.
                setHasPagedBack(false);
            }
            setHasPreviousMessages(hasPrevious);
            if (olderPage) {
                setHasPagedBack(true);
            }
            // The old count is read before it is overwritten, since the difference decides which
            // messages are announced as new.
            const quint64 before = unreadCount();
            setUnreadCount(unreadCountFromParticipantsLocked());
            const quint64 after = unreadCount();
            if (placed) {
                placeNewMessages(*index, added);
            } else {
                setMessages(merged);
            }
            heldSorted_ = true;
            // Older pages are history and an unchanged count means nothing unread arrived, so
            // neither announces new messages.
            if (after != 0 && after != before && !olderPage) {
                // The unread delta tells how many of the newest received messages are new; when
                // the page holds fewer, all of its received messages are announced.
                qsizetype wanted = static_cast<qsizetype>(after > before ? after - before : after);
                for (qsizetype i = internalMessages_.size() - 1; i >= 0 && wanted > 0; --i) {
                    // The user's own and unsent messages are passed over without counting. Walking
                    // back from the end while prepending leaves the result oldest first.
                    if (internalMessages_.at(i)->uploadStatus() == ORVMessageUploadStatusReceived) {
                        newMessages.prepend(internalMessages_.at(i));
                        --wanted;
                    }
                }
            }
        }
        // Put back last, because setMessages above drops heldIndex_. The index already covers the
        // added messages, so the next page can use it without a rebuild.
        heldIndex_ = std::move(index);
    }
    if (!olderPage) {
        // An older page cannot hold a message just uploaded.
        updatePendingMessages();
    }
    // When deserialize is the caller its lock is still held here, so these announcements are
    // queued behind the list and count changes.
    if (!newMessages.isEmpty()) {
        notifyMessagesReceived(newMessages);
    }
    if (olderPage) {
        notifyPreviousMessagesReceived(previousMessages);
    }
}

// Applies a reply about another conversation to that conversation, stores it and reports it as
// changed; this one stays as it is. Without a persistence or an identifier the reply is ignored.
void ORVConversation::handleNewOrChangedConversation(const QJsonObject& reply) {
    if (heldByCurrentThread()) {
        // It reads and stores through the persistence, whose lock is taken before ours: never under ours.
        afterUnlock([this, reply] { handleNewOrChangedConversation(reply); });
        return;
    }
    const auto store = persistence();
    if (!store) {
        return;
    }
    const QJsonObject conversation = reply.value(QStringLiteral("conversation")).isObject()
                                         ? reply.value(QStringLiteral("conversation")).toObject()
                                         : reply;
    const QString id = jsonIdentifier(conversation, QStringLiteral("_id"));
    if (id.isEmpty()) {
        return;
    }
    const auto other = readOrCreateConversationForId(id);
    // The store may hand back this very object, which must not be overwritten by the steps below.
    if (!other || other.get() == this) {
        return;
    }
    other->setBusinessLastRead(orv::model::jsonSecondsDate(conversation, QStringLiteral("appMakerLastRead")));
    other->setHasPreviousMessages(pagingFlag(reply, QStringLiteral("previous"), QStringLiteral("hasPrevious")));
    // The lists are about to be replaced, so paging and typing state from an earlier use of the
    // stored object is cleared.
    other->setHasPagedBack(false);
    other->setLastTypingStartEvent({});
    other->setLastUploadedTypingStartEvent({});
    other->setAppId(appId());
    // Must come before the unread count below, which looks for the user's own participant in the
    // other conversation.
    other->setUser(user());
    other->setDisplayName(jsonString(conversation, QStringLiteral("displayName")));
    other->setConversationDescription(jsonString(conversation, QStringLiteral("description")));
    other->setIconUrl(jsonString(conversation, QStringLiteral("iconUrl")));
    other->updateLastUpdatedAt(conversation);
    // The messages are built with the other conversation as their owner. The lists change without
    // list announcements; the change is reported once, as a whole, at the end.
    other->replaceListsSilently(createMessagesFromObject(reply, other), createParticipantsFromObject(reply));
    {
        // The count needs the other conversation's lock, not this one's. Its change notice is
        // queued until that lock is released.
        std::lock_guard guard(*other);
        other->setUnreadCount(other->unreadCountFromParticipantsLocked());
    }
    store->storeConversation(other);
    // The engine switches its controllers to the changed conversation: main thread only.
    MainQueue::ensureAsync([weakStore = std::weak_ptr<ORVConversationPersistence>(store), other] {
        if (const auto target = weakStore.lock()) {
            target->conversationHasChanged(other);
        }
    });
}

// A conversation made here takes this one's app and user but has no persistence yet, so the caller
// has to store it.
ORVConversation::ConversationPtr ORVConversation::readOrCreateConversationForId(const QString& conversationId) {
    if (const auto store = persistence()) {
        if (auto stored = store->readConversation(conversationId)) {
            return stored;
        }
    }
    auto created = initWithAppId(appId(), user());
    created->setConversationId(conversationId);
    return created;
}

ORVConversation::MessageList ORVConversation::getSendingOrFailedMessages() const {
    MessageList result;
    std::lock_guard guard(*this);
    for (const auto& message : internalMessages_) {
        if (isUnsentOrFailed(message)) {
            result.append(message);
        }
    }
    return result;
}

// The given list is extended at its end and not sorted again. Messages it holds already are
// recognised through the index and left out.
void ORVConversation::addSendingOrFailedMessagesToMessages(MessageList& messages) const {
    ORVMessageMergeIndex index(messages);
    for (const auto& message : getSendingOrFailedMessages()) {
        if (index.appendIfAbsent(message)) {
            messages.append(message);
        }
    }
}

// Works only on lists of more than 50 messages, and drops unsent or failed ones outside the newest
// 50. With 60 messages, positions 0 to 9 are checked and 10 to 59 are kept whatever their status;
// received messages stay everywhere. It neither saves nor announces.
void ORVConversation::clearExpiredMessages() {
    std::lock_guard guard(*this);
    const qsizetype count = internalMessages_.size();
    if (count <= 50) {
        return;
    }
    MessageList kept;
    kept.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const auto& message = internalMessages_.at(i);
        if (i < count - 50 && isUnsentOrFailed(message)) {
            continue;
        }
        kept.append(message);
    }
    internalMessages_ = kept;
    heldIndex_.reset();
}

// ---------------------------------------------------------------------------------------------
// Announcements

void ORVConversation::announceOnMainThread(const QString& name, const QVariantMap& userInfo,
                                           std::function<void(ORVConversationDelegate&, const ConversationPtr&)> toDelegate) {
    // Waiting for the main thread while holding the lock could deadlock if the main thread wants
    // the same lock, so the wait starts only after the release. The weak pointer lets the
    // announcement lapse when the conversation is gone by then.
    afterUnlock([weak = weak_from_this(), name, userInfo, toDelegate = std::move(toDelegate)] {
        // Capturing by reference works because sync returns only after the block has run. The
        // delegate hears first, then the notification's observers.
        MainQueue::sync([&] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            if (const auto host = self->delegate()) {
                toDelegate(*host, self);
            }
            NotificationCenter::defaultCenter().post(name, self.get(), userInfo);
        });
    });
}

// The delegate and the notification carry the same list, which is fixed at the time of the call;
// later changes to the conversation do not alter it.
void ORVConversation::notifyMessagesReceived(const MessageList& messages) {
    announceOnMainThread(ORVConversationDidReceiveMessagesNotification,
                         {{ORVConversationNewMessagesKey, QVariant::fromValue(messages)}},
                         [messages](ORVConversationDelegate& host, const ConversationPtr& self) {
                             host.didReceiveMessages(self, messages);
                         });
}

void ORVConversation::notifyPreviousMessagesReceived(const MessageList& messages) {
    announceOnMainThread(ORVConversationDidReceivePreviousMessagesNotification,
                         {{ORVConversationPreviousMessagesKey, QVariant::fromValue(messages)}},
                         [messages](ORVConversationDelegate& host, const ConversationPtr& self) {
                             host.didReceivePreviousMessages(self, messages);
                         });
}

void ORVConversation::notifyActivity(const std::shared_ptr<ORVConversationActivity>& activity) {
    announceOnMainThread(ORVConversationDidReceiveActivityNotification,
                         {{ORVConversationActivityKey, QVariant::fromValue(activity)}},
                         [activity](ORVConversationDelegate& host, const ConversationPtr& self) {
                             host.didReceiveActivity(self, activity);
                         });
}

// Does not wait for the main thread, unlike the message announcements. The count is read on
// delivery, so after two quick changes, 1 and then 2, both calls may report 2.
void ORVConversation::notifyUnreadCountChanged() {
    afterUnlock([weak = weak_from_this()] {
        MainQueue::ensureAsync([weak] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            if (const auto host = self->delegate()) {
                host->unreadCountDidChange(self, self->unreadCount());
            }
            NotificationCenter::defaultCenter().post(ORVConversationUnreadCountDidChangeNotification, self.get());
        });
    });
}

void ORVConversation::markMessageDelivered(const QString& messageId) {
    if (messageId.isEmpty()) {
        return;
    }
    // Posted from the calling thread, with no move to the main thread here. The notification's
    // name also serves as the key of the message identifier.
    afterUnlock([this, messageId] {
        NotificationCenter::defaultCenter().post(ORVConversationDidMarkMessageDelivered, this,
                                                 {{ORVConversationDidMarkMessageDelivered, messageId}});
    });
}

void ORVConversation::markAllAsRead() {
    const QString ownId = currentUserId();
    // Walks a copy of the list, so the lock is not held while the setters run. Nothing is saved or
    // posted unless the user's own participant has unread messages.
    for (const auto& participant : participants()) {
        if (!identifiersMatch(participant->userId(), ownId) || participant->unreadCount() <= 0) {
            continue;
        }
        // The participant is cleared along with the total, because later merges compute the total
        // from the participants and would bring the old count back.
        participant->setUnreadCount(0);
        setUnreadCount(0);
        saveToDisk();
        afterUnlock([this] { NotificationCenter::defaultCenter().post(ORVConversationDidMarkAllAsReadNotification, this); });
    }
}

// Fetches nothing itself: it posts the request, and the answer comes back through deserialize as
// an older page.
void ORVConversation::loadPreviousMessages() {
    afterUnlock([this] {
        NotificationCenter::defaultCenter().post(ORVConversationDidRequestPreviousMessagesNotification, this);
    });
}

// ---------------------------------------------------------------------------------------------
// Copy

ORVConversation::ConversationPtr ORVConversation::copy() const {
    return copyHolding(false);
}

ORVConversation::ConversationPtr ORVConversation::copyWithLastMessage() const {
    return copyHolding(true);
}

// The lists are new but the message and participant objects are shared with the original. The app,
// user, delegate, persistence and paged-back state are not copied, so the copy does not save
// itself.
ORVConversation::ConversationPtr ORVConversation::copyHolding(bool lastMessageOnly) const {
    auto result = std::make_shared<ORVConversation>();
    result->setConversationId(conversationId());
    // The copy's count is announced as any change is, but queued: copies are made inside the
    // stores' and lists' locks.
    const quint64 unread = unreadCount();
    // Stored directly, because setUnreadCount could deliver its notice at once on the main thread,
    // while the caller still holds its locks.
    result->unreadCount_.store(unread);
    if (unread != 0) {
        MainQueue::async([weak = std::weak_ptr<ORVConversation>(result)] {
            if (const auto copied = weak.lock()) {
                copied->notifyUnreadCountChanged();
            }
        });
    }
    result->setMetadata(metadata());
    MessageList messageList;
    ORVParticipantList participantList;
    {
        std::lock_guard guard(*this);
        // The size check also keeps last() from being called on an empty list. From 40 messages
        // the short copy holds one, while its hasPreviousMessages flag still repeats the
        // original's.
        if (!lastMessageOnly || internalMessages_.size() <= 1) {
            messageList = internalMessages_;
        } else {
            messageList = {internalMessages_.last()};
        }
        participantList = internalParticipants_;
    }
    result->replaceListsSilently(messageList, participantList);
    result->setHasPreviousMessages(hasPreviousMessages());
    result->setBusinessLastRead(businessLastRead());
    result->setDisplayName(displayName());
    result->setConversationDescription(conversationDescription());
    result->setIconUrl(iconUrl());
    result->setLastUpdatedAt(lastUpdatedAt());
    return result;
}

// ---------------------------------------------------------------------------------------------
// Archive

void ORVConversation::encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const {
    MessageList held;
    ORVParticipantList members;
    {
        // Only the lists are taken under the lock (shared, not copied): archives are written
        // while realtime events go on adding messages.
        std::lock_guard guard(*this);
        held = internalMessages_;
        members = internalParticipants_;
    }
    MessageList stored;
    stored.reserve(held.size());
    for (const auto& message : std::as_const(held)) {
        // Messages still being sent are left out, while failed ones are stored and so remain
        // visible after a restart.
        if (message && message->uploadStatus() != ORVMessageUploadStatusUnsent) {
            stored.append(message);
        }
    }
    // Gives up the shared list before the slower encoding starts, so a message added meanwhile
    // need not copy the whole list on our account.
    held = {};
    archiver.encodeString(QStringLiteral("conversationId"), conversationId());
    archiver.encodeInteger(QStringLiteral("unreadCount"), static_cast<qint64>(unreadCount()));
    archiver.encodeDictionary(QStringLiteral("metadata"), metadata());
    archiver.encodeObjects(QStringLiteral("messages"), stored);
    archiver.encodeBool(QStringLiteral("hasPreviousMessages"), hasPreviousMessages());
    archiver.encodeDate(QStringLiteral("appMakerLastRead"), businessLastRead());
    archiver.encodeObjects(QStringLiteral("participants"), members);
    archiver.encodeString(QStringLiteral("displayName"), displayName());
    archiver.encodeString(QStringLiteral("description"), conversationDescription());
    archiver.encodeString(QStringLiteral("iconUrl"), iconUrl());
    archiver.encodeDate(QStringLiteral("lastUpdatedAt"), lastUpdatedAt());
}

// Fields are written directly rather than through the setters, so loading triggers no announcement
// or save. No lock is needed, as no other thread knows the object yet.
ORVConversation::ConversationPtr ORVConversation::initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver) {
    (void)registered;
    auto result = std::make_shared<ORVConversation>();
    result->conversationId_ = unarchiver.decodeString(QStringLiteral("conversationId"));
    // A negative stored count becomes 0; cast as it is, -1 would turn into the largest quint64.
    result->unreadCount_.store(static_cast<quint64>(std::max<qint64>(0, unarchiver.decodeInteger(QStringLiteral("unreadCount")))));
    result->metadata_ = unarchiver.decodeJsonObject(QStringLiteral("metadata"));
    for (auto& message : unarchiver.decodeObjects<ORVMessage>(QStringLiteral("messages"), {ORVMessage::ArchiveClassName})) {
        // The link to the owner is set anew here, as each decoded message has to point to this
        // conversation.
        message->setConversation(result);
        result->internalMessages_.append(std::move(message));
    }
    result->hasPreviousMessages_.store(unarchiver.decodeBool(QStringLiteral("hasPreviousMessages")));
    result->businessLastRead_ = unarchiver.decodeDate(QStringLiteral("appMakerLastRead"));
    result->internalParticipants_ = orv::model::decodeObjectList<ORVParticipant>(unarchiver, QStringLiteral("participants"));
    result->displayName_ = unarchiver.decodeString(QStringLiteral("displayName"));
    result->conversationDescription_ = unarchiver.decodeString(QStringLiteral("description"));
    result->iconUrl_ = unarchiver.decodeString(QStringLiteral("iconUrl"));
    result->lastUpdatedAt_ = unarchiver.decodeDate(QStringLiteral("lastUpdatedAt"));
    // Checked once after all reads: if any of them failed, the whole conversation is given up
    // rather than returned half filled.
    if (unarchiver.hasFailed()) {
        return nullptr;
    }
    return result;
}
