/*
 * Keeps a list of conversations and users that is filled from a service reply, extended by further
 * pages and stored in an archive. deserialize() builds new arrays and swaps them in,
 * updateWithConversationList() merges another list into this one, and updateWithConversation()
 * refreshes a single entry. Merges and updates end in the same stable sort, while deserialize()
 * and the setters leave the order as given. Both arrays are optional, and a missing one differs
 * from an empty one: merging and updating skip a missing array. The mutex is not recursive, so
 * methods that use the locking getters call them before taking the lock themselves.
 */
#include "model/ORVConversationList.h"

#include "model/ORVConversation.h"
#include "model/ORVConversationJson.h"
#include "model/ORVRecordSupport.h"
#include "model/ORVUser.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

using orv::model::identifiersMatch;

namespace {

// Runs the registration as a side effect of static initialisation; the bool merely holds the
// result.
const bool registered = orv::model::registerArchiveClass<ORVConversationList>();

qint64 sortKey(const std::shared_ptr<ORVConversation>& conversation) {
    const QDateTime date = conversation ? conversation->lastUpdatedAt() : QDateTime();
    // The smallest value puts undated and null conversations last in the descending sort: keys
    // 2000, none, 5000 end up as 5000, 2000, none.
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// Null gives an empty identifier, which identifiersMatch() never matches, so callers need no null
// check of their own.
QString idOf(const std::shared_ptr<ORVConversation>& conversation) {
    return conversation ? conversation->conversationId() : QString();
}

// The key of the "appUsers" entry becomes the user identifier, and the "userId" inside the value
// becomes the external one. A value that is not an object reads as an empty object, so its entry
// still yields a user.
std::shared_ptr<ORVUser> userFromAppUser(const QString& userId, const QJsonObject& value) {
    auto user = std::make_shared<ORVUser>();
    user->setUserId(userId.isEmpty() ? QString() : userId); // an empty key names no user
    user->setExternalId(orv::model::jsonIdentifier(value, QStringLiteral("userId")));
    // The names are the record's own server-side profile: nothing is pended or stored.
    auto profile = std::make_shared<ORVInnerUser>();
    profile->setFirstName(orv::model::jsonString(value, QStringLiteral("givenName")));
    profile->setLastName(orv::model::jsonString(value, QStringLiteral("surname")));
    user->setRemoteCopy(profile);
    return user;
}

// Each page element replaces the first entry (as the list was before the merge) with its key, or
// is appended; an element without a key is always appended.
template <class T, class KeyOf>
void mergeByKey(QList<T>& own, const QList<T>& page, KeyOf keyOf) {
    QHash<QString, qsizetype> positions;
    // Walking backwards lets the lowest index overwrite later duplicates, so the first entry is
    // the one replaced.
    for (qsizetype i = own.size() - 1; i >= 0; --i) {
        const QString key = keyOf(own.at(i));
        if (!key.isEmpty()) {
            positions.insert(key, i);
        }
    }
    for (const T& element : page) {
        const QString key = keyOf(element);
        const auto at = key.isEmpty() ? positions.constEnd() : positions.constFind(key);
        if (at != positions.constEnd()) {
            own[*at] = element;
        } else {
            // Appended keys are not added to positions, so duplicates within a page all stay: own
            // [A, B, A] merged with page [A', C, C'], where C and C' share a key, gives [A', B, A,
            // C, C']. Appending also leaves the stored indexes valid.
            own.append(element);
        }
    }
}

} // namespace

ORVConversationList::ORVConversationList(const QString& appId, UserPtr user) : appId_(appId), user_(std::move(user)) {}

std::shared_ptr<ORVConversationList> ORVConversationList::initWithAppId(const QString& appId, UserPtr user) {
    return std::make_shared<ORVConversationList>(appId, std::move(user));
}

void ORVConversationList::deserialize(const QJsonObject& reply) {
    // These getters lock the mutex themselves, so they must run before the lock taken at the end.
    const QString app = appId();
    const UserPtr currentUser = user();
    QList<ConversationPtr> conversations;
    for (const auto& value : reply.value(QStringLiteral("conversations")).toArray()) {
        if (!value.isObject()) { // a null element is no conversation
            continue;
        }
        auto conversation = ORVConversation::initWithAppId(app, currentUser);
        conversation->deserialize(value.toObject());
        conversations.append(std::move(conversation));
    }
    QList<UserPtr> users;
    const QJsonObject appUsers = reply.value(QStringLiteral("appUsers")).toObject();
    for (auto it = appUsers.constBegin(); it != appUsers.constEnd(); ++it) {
        users.append(userFromAppUser(it.key(), it.value().toObject()));
    }
    const bool more = orv::model::jsonBool(reply.value(QStringLiteral("conversationsPagination")).toObject(),
                                           QStringLiteral("hasMore"));

    // All parsing is done by now, so the lock covers just the swap, and copy() sees either the old
    // state or the new one. A reply without "conversations" or "appUsers" still leaves empty
    // arrays here, not missing ones.
    std::lock_guard lock(mutex_);
    conversations_ = std::move(conversations);
    users_ = std::move(users);
    hasMore_ = more;
}

ORVConversationList::ConversationPtr ORVConversationList::getConversationById(const QString& conversationId) const {
    std::lock_guard lock(mutex_);
    if (!conversations_) {
        return nullptr;
    }
    for (const auto& conversation : *conversations_) {
        if (identifiersMatch(idOf(conversation), conversationId)) {
            return conversation;
        }
    }
    return nullptr;
}

// A null conversation or one without an identifier is never found, so it returns before the copy
// is made.
void ORVConversationList::updateWithConversation(const ConversationPtr& conversation) {
    const QString id = idOf(conversation);
    if (!getConversationById(id)) {
        return;
    }
    // Copying takes the conversation's lock and may queue an announcement: not under ours.
    auto entry = conversation->copyWithLastMessage();
    // The list may have changed while it was unlocked for the copy, so both the array and the
    // entry are looked up again; if the entry has gone, the copy is dropped.
    std::lock_guard lock(mutex_);
    if (!conversations_) {
        return;
    }
    for (auto& listed : *conversations_) {
        if (identifiersMatch(idOf(listed), id)) {
            listed = entry;
            sortLocked(*conversations_);
            // Sorting moves the elements being iterated, so the loop must end here. Later
            // duplicates of the identifier keep their old object.
            return;
        }
    }
}

void ORVConversationList::removeConversationFromList(const ConversationPtr& conversation) {
    const QString id = idOf(conversation);
    if (id.isEmpty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (conversations_) {
        conversations_->removeIf([&id](const ConversationPtr& listed) { return identifiersMatch(idOf(listed), id); });
    }
}

// The two mutexes are held one after the other, never together. Lists merging into each other
// therefore cannot deadlock, and passing the list itself does not lock one mutex twice.
void ORVConversationList::updateWithConversationList(const ORVConversationList& other) {
    std::optional<QList<ConversationPtr>> pageConversations;
    std::optional<QList<UserPtr>> pageUsers;
    bool pageHasMore = false;
    {
        std::lock_guard lock(other.mutex_);
        pageConversations = other.conversations_;
        pageUsers = other.users_;
        pageHasMore = other.hasMore_;
    }
    std::lock_guard lock(mutex_);
    if (conversations_ && pageConversations) {
        mergeByKey(*conversations_, *pageConversations, idOf);
        sortLocked(*conversations_);
    }
    // Users are matched by external identifier, not user identifier; those without one are
    // appended on every merge. They are not sorted.
    if (users_ && pageUsers) {
        mergeByKey(*users_, *pageUsers,
                   [](const UserPtr& listed) { return listed ? listed->externalId() : QString(); });
    }
    hasMore_ = pageHasMore;
}

// The caller must hold the mutex of the list that owns the array. The comparison calls into the
// conversations meanwhile, so lastUpdatedAt() must not call back into this list.
void ORVConversationList::sortLocked(QList<ConversationPtr>& conversations) {
    std::stable_sort(conversations.begin(), conversations.end(),
                     [](const ConversationPtr& a, const ConversationPtr& b) { return sortKey(a) > sortKey(b); });
}

void ORVConversationList::sortConverations() {
    std::lock_guard lock(mutex_);
    if (conversations_ && !conversations_->isEmpty()) {
        sortLocked(*conversations_);
    }
}

// The result is not shared yet, so only the source needs locking. Later additions or removals in
// one list do not show in the other, but a change to a conversation object shows in both.
std::shared_ptr<ORVConversationList> ORVConversationList::copy() const {
    auto result = std::make_shared<ORVConversationList>();
    std::lock_guard lock(mutex_);
    result->hasMore_ = hasMore_;
    result->conversations_ = conversations_;
    result->users_ = users_;
    result->appId_ = appId_;
    result->user_ = user_;
    return result;
}

bool ORVConversationList::hasMore() const {
    std::lock_guard lock(mutex_);
    return hasMore_;
}

void ORVConversationList::setHasMore(bool value) {
    std::lock_guard lock(mutex_);
    hasMore_ = value;
}

QList<ORVConversationList::ConversationPtr> ORVConversationList::conversations() const {
    std::lock_guard lock(mutex_);
    return conversations_.value_or(QList<ConversationPtr>{});
}

// Takes the order as given; call sortConverations() afterwards if it matters.
void ORVConversationList::setConversations(const QList<ConversationPtr>& conversations) {
    std::lock_guard lock(mutex_);
    conversations_ = conversations;
}

bool ORVConversationList::hasConversationArray() const {
    std::lock_guard lock(mutex_);
    return conversations_.has_value();
}

QList<ORVConversationList::UserPtr> ORVConversationList::users() const {
    std::lock_guard lock(mutex_);
    return users_.value_or(QList<UserPtr>{});
}

void ORVConversationList::setUsers(const QList<UserPtr>& users) {
    std::lock_guard lock(mutex_);
    users_ = users;
}

bool ORVConversationList::hasUserArray() const {
    std::lock_guard lock(mutex_);
    return users_.has_value();
}

QString ORVConversationList::appId() const {
    std::lock_guard lock(mutex_);
    return appId_;
}

void ORVConversationList::setAppId(const QString& value) {
    std::lock_guard lock(mutex_);
    appId_ = value;
}

ORVConversationList::UserPtr ORVConversationList::user() const {
    std::lock_guard lock(mutex_);
    return user_;
}

void ORVConversationList::setUser(UserPtr value) {
    std::lock_guard lock(mutex_);
    user_ = std::move(value);
}

// A missing array is written as an empty list, so the archive does not preserve that difference.
void ORVConversationList::encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const {
    QList<ConversationPtr> listed;
    {
        std::lock_guard lock(mutex_);
        listed = conversations_.value_or(QList<ConversationPtr>{});
    }
    // Archiving each conversation takes its own lock; ours is not held meanwhile.
    archiver.encodeObjects(QStringLiteral("conversations"), listed);
    archiver.encodeObjects(QStringLiteral("appUsers"), listed);
}

std::shared_ptr<ORVConversationList> ORVConversationList::initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver) {
    (void)registered;
    auto decoded = orv::model::decodeObjectList<ORVConversation>(unarchiver, QStringLiteral("conversations"));
    // When present, "appUsers" wins over "conversations"; it too is decoded as conversations, not
    // as users.
    if (unarchiver.hasValue(QStringLiteral("appUsers"))) {
        decoded = orv::model::decodeObjectList<ORVConversation>(unarchiver, QStringLiteral("appUsers"));
    }
    // Checked after both reads, so a failure in either one yields nullptr instead of a partly
    // filled list.
    if (unarchiver.hasFailed()) {
        return nullptr;
    }
    auto result = std::make_shared<ORVConversationList>();
    result->conversations_ = std::move(decoded);
    return result;
}
