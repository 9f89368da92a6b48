#pragma once

#include "platform/core/Clock.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class ORVConversation;
class ORVImageLoader;
class ORVMessage;
class ORVUser;

//! One row of the conversation list: the texts it shows, ready for display. Immutable apart
//! from its two change blocks and its minute timer. It may be created on any thread and is used
//! on the main thread after that.
//!
//! Equality compares what the row shows, the relative time included, so it changes as the
//! clock moves: never use a row as the key of a hashed or ordered container.
class ORVConversationViewModel : public std::enable_shared_from_this<ORVConversationViewModel> {
public:
    using AvatarChangedBlock = std::function<void(const QImage& avatar)>;
    using ChangedBlock = std::function<void()>;

    //! A null preview is stored as the empty string; the app name is not kept.
    static std::shared_ptr<ORVConversationViewModel> initWithDisplayName(
        const QString& displayName, const QString& conversationId, const QDateTime& lastUpdated,
        const QString& lastMessage, const QString& avatarURLString, quint64 unreadCount, const QString& appName);
    ORVConversationViewModel();
    ~ORVConversationViewModel();
    ORVConversationViewModel(const ORVConversationViewModel&) = delete;
    ORVConversationViewModel& operator=(const ORVConversationViewModel&) = delete;

    QString displayName() const { return displayName_; }
    QString conversationId() const { return conversationId_; }
    QString lastMessage() const { return lastMessage_; }
    //! Null when the row has no avatar address.
    QString avatarURLString() const { return avatarURLString_; }
    quint64 unreadCount() const { return unreadCount_; }
    //! "9+" (localized) above 8, else the count in decimal ("0" for none).
    QString formattedUnreadCount() const { return formattedUnreadCount_; }
    //! The facade's avatar loader when the row was made; null before initialisation.
    std::shared_ptr<ORVImageLoader> imageLoader() const { return imageLoader_; }
    //! The relative text of lastUpdated against the clock's now, computed on every read; empty
    //! without a date.
    QString formattedLastUpdated() const;
    QDateTime lastUpdated() const { return lastUpdated_; }
    void setLastUpdated(const QDateTime& date) { lastUpdated_ = date; }

    AvatarChangedBlock avatarChangedBlock() const { return avatarChangedBlock_; }
    void setAvatarChangedBlock(AvatarChangedBlock block) { avatarChangedBlock_ = std::move(block); }
    ChangedBlock formattedLastUpdatedChangedBlock() const { return formattedLastUpdatedChangedBlock_; }
    void setFormattedLastUpdatedChangedBlock(ChangedBlock block) { formattedLastUpdatedChangedBlock_ = std::move(block); }

    //! Hands the avatar to avatarChangedBlock: at once from the loader's memory cache, else
    //! when its download arrives (on the main thread, while the row exists). Nothing for a row
    //! without an address or a failed download.
    void loadAvatarWithImageLoader(const std::shared_ptr<ORVImageLoader>& imageLoader);

    //! A repeating 60-second timer on the main thread that tells formattedLastUpdatedChangedBlock;
    //! a second start replaces the first. Stopped by stopTemporalUpdates and when the row goes.
    void startTemporalUpdates();
    void stopTemporalUpdates();
    bool hasTemporalUpdates() const;

    //! The same object, or equal shown values; a missing avatar address never equals another.
    bool isEqualToConversationViewModel(const ORVConversationViewModel& other) const;
    bool operator==(const ORVConversationViewModel& other) const { return isEqualToConversationViewModel(other); }
    //! Consistent with equality at one moment; see the class comment.
    size_t hash() const;

private:
    QString displayName_;
    QString conversationId_;
    QString lastMessage_;
    QString avatarURLString_;
    quint64 unreadCount_ = 0;
    QString formattedUnreadCount_;
    std::shared_ptr<ORVImageLoader> imageLoader_;
    QDateTime lastUpdated_;
    std::unique_ptr<orv::platform::Timer> timer_;
    AvatarChangedBlock avatarChangedBlock_;
    ChangedBlock formattedLastUpdatedChangedBlock_;
};

//! Milliseconds between two refreshes of a row's relative time.
inline constexpr qint64 ORVConversationViewModelTemporalUpdateIntervalMs = 60'000;

// The mapping from a conversation of the data model to its row.

//! The row of the conversation: titled with its display name, else the app name, else
//! "Messages"; its icon address whenever it has one (even an empty one), else the app's; the
//! preview of its last message, else "No Messages".
std::shared_ptr<ORVConversationViewModel> ORVConversationViewModelForConversation(
    const ORVConversation& conversation, const QString& appAvatarURLString, const QString& appName,
    const QList<std::shared_ptr<ORVUser>>& users);

//! The preview of a message. Only a message that carries a display name names its author:
//! "You" for the current user's own (also when read back from storage, by its user id), else the
//! first name of the matching user, else the default name. "<name>: <text>" for text (the text
//! alone without a name), else "<name> sent an image / a file / a form / a message".
QString ORVBuildLastMessage(const ORVMessage& message, const QString& defaultName,
                            const QList<std::shared_ptr<ORVUser>>& users, const QString& currentUserId);
