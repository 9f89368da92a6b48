#pragma once

#include "platform/store/KeyedArchive.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class ORVConversation;
class ORVUser;

//! The user's conversations as the service pages them out, newest first, with the app users the
//! pages name. Every operation takes the list's lock, so the stores and the engine may use one
//! list from several threads; conversations are copied, read and deserialised outside it.
class ORVConversationList : public orv::platform::Archivable {
public:
    using ConversationPtr = std::shared_ptr<ORVConversation>;
    using UserPtr = std::shared_ptr<ORVUser>;

    static inline const QString ArchiveClassName = QStringLiteral("ORVConversationList");

    //! An empty list (no arrays yet, hasMore NO).
    ORVConversationList() = default;
    ORVConversationList(const QString& appId, UserPtr user);
    static std::shared_ptr<ORVConversationList> initWithAppId(const QString& appId, UserPtr user);

    //! Replaces the conversations (each read by a new conversation of this app and user), the
    //! users (from "appUsers") and hasMore. The conversations keep the reply's order.
    void deserialize(const QJsonObject& reply);

    //! The first listed conversation with that identifier; nullptr for none or an absent one.
    ConversationPtr getConversationById(const QString& conversationId) const;
    //! Replaces the entry of the conversation's identifier by a copy holding at most its last
    //! message, then sorts. Nothing when it is not listed.
    void updateWithConversation(const ConversationPtr& conversation);
    //! Removes every entry with the conversation's identifier; entries without one stay.
    void removeConversationFromList(const ConversationPtr& conversation);
    //! Merges a further page: listed conversations (by identifier) and users (by external
    //! identifier) are replaced in place, the others appended; hasMore follows the page; sorted.
    //! An array this list does not have is not made.
    void updateWithConversationList(const ORVConversationList& other);
    //! Newest lastUpdatedAt first; equal or absent dates keep their order (absent last).
    void sortConverations();

    //! New arrays holding the same conversation and user objects.
    std::shared_ptr<ORVConversationList> copy() const;

    bool hasMore() const;
    void setHasMore(bool value);
    //! The conversations (empty when the list has no array).
    QList<ConversationPtr> conversations() const;
    void setConversations(const QList<ConversationPtr>& conversations);
    bool hasConversationArray() const;
    QList<UserPtr> users() const;
    void setUsers(const QList<UserPtr>& users);
    bool hasUserArray() const;
    QString appId() const;
    void setAppId(const QString& value);
    UserPtr user() const;
    void setUser(UserPtr value);

    //! The archive holds the conversations under "conversations" and again under "appUsers"
    //! (the form readers of this archive expect); users, app, user and hasMore are not archived.
    QString archiveClassName() const override { return ArchiveClassName; }
    void encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<ORVConversationList> initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver);

private:
    static void sortLocked(QList<ConversationPtr>& conversations);

    mutable std::mutex mutex_;
    bool hasMore_ = false;
    std::optional<QList<ConversationPtr>> conversations_;
    std::optional<QList<UserPtr>> users_;
    QString appId_;
    UserPtr user_;
};
