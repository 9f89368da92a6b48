#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <mutex>

// Activity types, the service's words.
inline const QString ORVConversationActivityTypeTypingStart = QStringLiteral("typing:start");
inline const QString ORVConversationActivityTypeTypingStop = QStringLiteral("typing:stop");
inline const QString ORVConversationActivityTypeConversationRead = QStringLiteral("conversation:read");
inline const QString ORVConversationActivityTypeConversationAdded = QStringLiteral("conversation:added");
inline const QString ORVConversationActivityTypeConversationRemoved = QStringLiteral("conversation:removed");
inline const QString ORVConversationActivityTypeParticipantAdded = QStringLiteral("participant:added");
inline const QString ORVConversationActivityTypeParticipantRemoved = QStringLiteral("participant:removed");

// Keys of the activity JSON.
inline const QString ORVConversationActivityDataNameKey = QStringLiteral("name");
inline const QString ORVConversationActivityDataAvatarUrlKey = QStringLiteral("avatarUrl");
inline const QString ORVConversationActivityConversationKey = QStringLiteral("conversation");
inline const QString ORVConversationActivityMessageKey = QStringLiteral("message");
inline const QString ORVConversationActivityRoleKey = QStringLiteral("role");
inline const QString ORVConversationActivityActivityKey = QStringLiteral("activity");
inline const QString ORVConversationActivityTypeKey = QStringLiteral("type");
inline const QString ORVConversationActivityIdKey = QStringLiteral("_id");
inline const QString ORVConversationActivityDataKey = QStringLiteral("data");

//! One activity of a conversation (typing, a read, a change of membership) as a realtime event
//! tells it. A value made once: the data model does not change it after the event is applied.
//! Fields are guarded by the record's own mutex, so it may be read on any thread.
class ORVConversationActivity {
public:
    //! Every field absent.
    ORVConversationActivity() = default;
    //! Role, type and data as given; the display name and avatar from the data's "name" and
    //! "avatarUrl"; the conversation identifier from the conversation's "_id"; dated now.
    ORVConversationActivity(const QString& role, const QString& type, const QJsonObject& data,
                            const QJsonObject& conversation);

    static std::shared_ptr<ORVConversationActivity> init() { return std::make_shared<ORVConversationActivity>(); }
    static std::shared_ptr<ORVConversationActivity> initWithRole(const QString& role, const QString& type,
                                                                 const QJsonObject& data,
                                                                 const QJsonObject& conversation);
    //! The same from an activity's JSON: its "role", "type", "data" and "conversation".
    static std::shared_ptr<ORVConversationActivity> initWithDictionary(const QJsonObject& dictionary);

    //! Whether the type is one of the seven activity types.
    bool isValid() const;

    //! "appUser" or "appMaker".
    QString role() const;
    QString type() const;
    void setType(const QString& value);
    //! The activity's "data" as received ("name", "avatarUrl", "lastRead").
    QJsonObject data() const;
    QString conversationId() const;
    void setConversationId(const QString& value);
    //! When the business side read the conversation; null unless the activity is its read.
    QDateTime businessLastRead() const;
    void setBusinessLastRead(const QDateTime& value);
    //! The app user the activity concerns.
    QString userId() const;
    void setUserId(const QString& value);
    QString displayName() const;
    void setDisplayName(const QString& value);
    QString avatarUrl() const;
    void setAvatarUrl(const QString& value);
    //! When the record was made.
    QDateTime date() const;
    void setDate(const QDateTime& value);
    bool isFromCurrentUser() const;
    void setIsFromCurrentUser(bool value);

private:
    mutable std::mutex mutex_;
    QString role_;
    QString type_;
    QJsonObject data_;
    QString conversationId_;
    QDateTime businessLastRead_;
    QString userId_;
    QString displayName_;
    QString avatarUrl_;
    QDateTime date_;
    bool isFromCurrentUser_ = false;
};
