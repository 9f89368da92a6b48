#pragma once

#include "platform/store/KeyedArchive.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

class ORVParticipant;
using ORVParticipantList = QList<std::shared_ptr<ORVParticipant>>;

//! One member of a conversation as the service lists it. Fields are guarded by the record's own
//! mutex: the read-state bookkeeping changes a count in place while other threads read it.
class ORVParticipant : public orv::platform::Archivable {
public:
    static inline const QString ArchiveClassName = QStringLiteral("ORVParticipant");

    ORVParticipant() = default;
    //! A participant filled from its JSON form (see deserialize).
    explicit ORVParticipant(const QJsonObject& dictionary);
    static std::shared_ptr<ORVParticipant> initWithDictionary(const QJsonObject& dictionary);

    //! Reads "_id", "appUserId", "userId" (null gives absent), "unreadCount" (absent or null
    //! gives 0) and "lastRead" in seconds since 1970 (absent or null gives 1970-01-01).
    void deserialize(const QJsonObject& dictionary);

    //! The unread count of the first participant whose userId is currentUserId; 0 without one.
    //! An absent identifier matches nothing.
    static qint64 getUnreadCountFromParticipants(const ORVParticipantList& participants,
                                                 const QString& currentUserId);

    //! The latest of businessLastRead (the distant past when invalid) and the lastRead of every
    //! participant other than the current user.
    static QDateTime getLastReadDateFromParticipants(const ORVParticipantList& participants,
                                                     const QString& currentUserId,
                                                     const QDateTime& businessLastRead);

    //! The platform's earliest representable date, the start of any "latest read" search.
    static QDateTime distantPast();

    std::shared_ptr<ORVParticipant> copy() const;

    // Archive: "_id", "appUserId", "unreadCount", "lastRead", "userId".
    QString archiveClassName() const override { return ArchiveClassName; }
    void encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<ORVParticipant> initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver);

    QString participantId() const;
    void setParticipantId(const QString& value);
    QString userId() const;
    void setUserId(const QString& value);
    QString userExternalId() const;
    void setUserExternalId(const QString& value);
    qint64 unreadCount() const;
    void setUnreadCount(qint64 value);
    QDateTime lastRead() const;
    void setLastRead(const QDateTime& value);

private:
    mutable std::mutex mutex_;
    QString participantId_;
    QString userId_;
    QString userExternalId_;
    qint64 unreadCount_ = 0;
    QDateTime lastRead_;
};
