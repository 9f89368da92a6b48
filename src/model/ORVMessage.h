#pragma once

#include "model/ORVCoordinates.h"
#include "model/ORVDisplaySettings.h"
#include "model/ORVMVMessage.h"
#include "model/ORVMessageAction.h"
#include "model/ORVMessageItem.h"
#include "foundation/ORVRemoteObject.h"
#include "platform/core/ORVError.h"
#include "platform/store/KeyedArchive.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class ORVConversation;
class ORVUser;
class ORVMessage;
using ORVMessagePtr = std::shared_ptr<ORVMessage>;

//! Where a message stands.
enum ORVMessageUploadStatus : qint64 {
    ORVMessageUploadStatusUnsent = 0,   //!< the current user's, not yet handed to the service
    ORVMessageUploadStatusFailed = 1,   //!< sending failed; the user can retry it
    ORVMessageUploadStatusSent = 2,     //!< the current user's, accepted or sent back by the service
    ORVMessageUploadStatusReceived = 3, //!< another author's
};

// Message types: the service's words.
inline const QString ORVMessageTypeText = QStringLiteral("text");
inline const QString ORVMessageTypeImage = QStringLiteral("image");
inline const QString ORVMessageTypeFile = QStringLiteral("file");
inline const QString ORVMessageTypeLocation = QStringLiteral("location");
inline const QString ORVMessageTypeCarousel = QStringLiteral("carousel");
inline const QString ORVMessageTypeList = QStringLiteral("list");

// The library's own local errors.
inline const QString ORVOrvMessagingSdkErrorDomain = QStringLiteral("com.orvex");
inline const QString ORVOrvMessagingSdkErrorCreateConversationMultipartDescription =
    QStringLiteral("Invalid ORVMessage type. Only messages of type text are supported.");

//! Error for a conversation to be created with a message that is not text: domain "com.orvex",
//! code 999, the description under the localised-description key.
ORVError createConversationMultipartMessageError();

//! What the equality of messages looks at, read once under the message's lock. A merge takes one
//! snapshot per message and compares snapshots, so it locks each message once, not once per
//! comparison.
struct ORVMessageIdentity {
    QString messageId;
    QString text;
    QString userId;
    bool isFromCurrentUser = false;
    QDateTime date;
    //! What the service's time holds below the date's millisecond, in microseconds (-500 to 500).
    qint32 dateMicros = 0;

    //! Both identifiers present (an empty one is absent): they decide alone. Otherwise text, author
    //! (the user identifiers when both have one, else the own-message flags) and, with the date,
    //! times less than a millisecond apart (both absent counts as equal).
    bool isEqual(const ORVMessageIdentity& other, bool withDate = true) const;
};

//! What a screen reads of each message while it builds its rows, taken under one lock.
struct ORVMessageListing {
    //! The date in milliseconds since the epoch; absent when the message has no valid date.
    std::optional<qint64> dateMsecs;
    //! Neither actions nor items.
    bool plain = true;
};

//! One message of a conversation. Every accessor is safe from any thread: the fields are guarded by
//! the message's own mutex, and nothing is called out while it is held. The lists holding
//! messages are guarded by their conversation, not by the message.
class ORVMessage : public ORVMVMessage,
                   public ORVRemoteObject,
                   public orv::platform::Archivable {
public:
    //! Only a message's own factories can name it: they set every field themselves.
    class Unset {
        friend class ORVMessage;
        Unset() = default;
    };

    //! A message of the current user to be sent: dated now, role "appUser", unsent.
    ORVMessage();
    //! A message with no field set yet (no clock is read for a date about to be replaced).
    explicit ORVMessage(Unset);
    ~ORVMessage() override;
    ORVMessage(const ORVMessage&) = delete;
    ORVMessage& operator=(const ORVMessage&) = delete;

    static ORVMessagePtr init() { return std::make_shared<ORVMessage>(); }
    static ORVMessagePtr initWithText(const QString& text);
    static ORVMessagePtr initWithText(const QString& text, const QString& payload, const QJsonObject& metadata);
    static ORVMessagePtr initWithCoordinates(const ORVCoordinatesPtr& coordinates, const QString& payload,
                                             const QJsonObject& metadata);
    //! The JSON parse with the own-message flag cleared.
    static ORVMessagePtr initWithDictionary(const QJsonObject& json);
    //! The flag is set first, then the JSON parse (so the current user's message reads as sent).
    static ORVMessagePtr initWithDictionary(const QJsonObject& json, bool setIsFromCurrentUser);
    //! A message of a service reply in the conversation: the current user's own when its author
    //! is `currentUserId`, then the JSON parse.
    static ORVMessagePtr initWithServiceJson(const QJsonObject& json, const QString& currentUserId,
                                             const std::shared_ptr<ORVConversation>& conversation);

    // Remote object: sent with the synchroniser's default method, POST.

    //! "/v2/apps/<appId>/conversations/<conversationId>/messages", the identifiers percent-encoded
    //! as path segments; null without a conversation or while either identifier is absent.
    QString remotePath() const override;
    //! The request body (or, for a message of the app maker, the form carried into a notification).
    //! Empty when there is nothing to send: a text message without text, a location message without
    //! complete coordinates, or the current user's message without a conversation user who exists
    //! at the service.
    QJsonObject serialize() const override;
    //! Parses the first element of the reply's "messages" into this message and sets the
    //! conversation's unread count to 0. A reply without a message leaves it unchanged.
    void deserialize(const QJsonObject& reply) override;

    //! {"type", "text"} when both are present, else empty.
    QJsonObject serializeTextForConversation() const;

    // Keyed archive. Reading honours the keys of older archives ("userId", "fromMe", "status").
    QString archiveClassName() const override { return ArchiveClassName; }
    void encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const override;
    static ORVMessagePtr initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver);
    static inline const QString ArchiveClassName = QStringLiteral("ORVMessage");

    //! The date and whether the message carries actions or items, read at once.
    ORVMessageListing listing() const;

    // Equality.
    ORVMessageIdentity identity() const;
    //! The identity, taken for a merge index that keeps it: from then on every change to what
    //! equality reads on this message advances identityGeneration().
    ORVMessageIdentity indexedIdentity() const;
    //! Advances whenever equality would read something else of a message a merge index holds.
    static quint64 identityGeneration();
    //! The same object, or `isEqualToMessage`.
    bool isEqual(const ORVMessage& other) const;
    bool isEqualToMessage(const ORVMessagePtr& other) const { return isEqualToMessage(other, true); }
    bool isEqualWithoutDate(const ORVMessagePtr& other) const { return isEqualToMessage(other, false); }
    bool isEqualToMessage(const ORVMessagePtr& other, bool withDate) const;
    //! The exclusive or of the hashes of text, author and date. Equal messages can hash differently
    //! (identifiers decide equality alone), so no hashed collection is keyed by messages.
    size_t hash() const;

    //! A new message with copies of every field and of the actions, cards, coordinates and display
    //! settings, and the same conversation; the own-message flag starts cleared and the avatar URL
    //! is taken as read back (so absent for own messages).
    ORVMessagePtr copy() const;

    // Stored fields.
    qint64 uploadStatus() const;
    void setUploadStatus(qint64 value);
    QString messageId() const override;
    void setMessageId(const QString& value) override;
    QString userId() const override;
    void setUserId(const QString& value) override;
    QString role() const;
    void setRole(const QString& value);
    std::shared_ptr<ORVConversation> conversation() const;
    void setConversation(const std::shared_ptr<ORVConversation>& value);
    QList<ORVMessageActionPtr> actions() const override;
    void setActions(const QList<ORVMessageActionPtr>& value) override;
    QList<ORVMessageItemPtr> items() const override;
    void setItems(const QList<ORVMessageItemPtr>& value) override;
    ORVDisplaySettingsPtr displaySettings() const;
    void setDisplaySettings(const ORVDisplaySettingsPtr& value);
    ORVCoordinatesPtr coordinates() const;
    void setCoordinates(const ORVCoordinatesPtr& value);
    QString text() const override;
    void setText(const QString& value) override;
    QString textFallback() const override;
    void setTextFallback(const QString& value) override;
    QString displayName() const override;
    void setDisplayName(const QString& value) override;
    //! Absent for the current user's own messages.
    QString avatarUrl() const override;
    void setAvatarUrl(const QString& value) override;
    QDateTime date() const override;
    void setDate(const QDateTime& value) override;
    bool isFromCurrentUser() const override;
    void setIsFromCurrentUser(bool value) override;
    QString mediaUrl() const override;
    void setMediaUrl(const QString& value) override;
    std::optional<qint64> mediaSize() const override;
    void setMediaSize(std::optional<qint64> value) override;
    QString type() const override;
    void setType(const QString& value) override;
    QJsonObject metadata() const;
    void setMetadata(const QJsonObject& value);
    QString payload() const;
    void setPayload(const QString& value);

    // Computed on each read.
    bool failed() const override;
    bool sent() const override;
    QString imageAspectRatio() const override;
    bool hasReplies() const;
    bool hasLocationRequest() const;
    bool hasCoordinates() const;
    QImage image() const override { return {}; }
    double progress() const override { return 0.0; }
    //! The latest time anyone but the current user read the conversation (the business side
    //! included); the distant past when there is none.
    QDateTime lastRead() const override;
    //! The current user's message, dated, and read by the business or another participant.
    bool isRead() const override;

private:
    struct Fields {
        // What listing() reads comes first, beside the mutex: a screen building its rows reads
        // them of every message, and then touches as little of each as it can.
        QDateTime date;
        QList<ORVMessageActionPtr> actions;
        QList<ORVMessageItemPtr> items;
        qint64 uploadStatus = ORVMessageUploadStatusUnsent;
        QString messageId;
        QString userId;
        QString role;
        std::weak_ptr<ORVConversation> conversation;
        ORVDisplaySettingsPtr displaySettings;
        ORVCoordinatesPtr coordinates;
        QString text;
        QString textFallback;
        QString displayName;
        QString avatarUrl;
        //! The service's time below the millisecond of `date` (microseconds); not archived.
        qint32 dateMicros = 0;
        bool isFromCurrentUser = false;
        QString mediaUrl;
        std::optional<qint64> mediaSize;
        QString type;
        QJsonObject metadata;
        QString payload;
    };

    Fields fields() const;
    //! The user of the conversation holding the message, if both still exist.
    std::shared_ptr<ORVUser> conversationUser() const;
    //! Replaces every field the JSON covers; keeps the conversation, and the own-message flag
    //! unless the current user's identifier is given to decide it by the author.
    void parse(const QJsonObject& json, const QString* currentUserId = nullptr);

    //! Called after a change to what equality reads, outside the lock.
    void identityChanged() const;

    mutable std::mutex mutex_;
    Fields f_;
    mutable std::atomic<bool> indexed_{false};
};
