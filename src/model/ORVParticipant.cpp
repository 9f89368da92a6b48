/*
 * Fills a conversation member from JSON or an archive, and works out the current user's unread
 * count and the latest read date of the others from a list of members. Those two searches go
 * through the locking accessors, one value at a time, so they hold no lock across the list. The
 * remaining methods move all five fields together under the record's mutex.
 */
#include "model/ORVParticipant.h"

#include "model/ORVConversationJson.h"
#include "model/ORVRecordSupport.h"

using orv::model::identifiersMatch;

namespace {
// Runs at program start, so that the archive can find initWithUnarchiver() by class name before
// any record is decoded from this class.
const bool registered = orv::model::registerArchiveClass<ORVParticipant>();
} // namespace

ORVParticipant::ORVParticipant(const QJsonObject& dictionary) {
    deserialize(dictionary);
}

std::shared_ptr<ORVParticipant> ORVParticipant::initWithDictionary(const QJsonObject& dictionary) {
    return std::make_shared<ORVParticipant>(dictionary);
}

// Replaces all five fields, so a key missing from the dictionary overwrites the old value instead
// of keeping it. Mind the crossed names: "appUserId" fills userId_, while "userId" fills
// userExternalId_. Parsing comes before the lock, which then covers only the assignments.
void ORVParticipant::deserialize(const QJsonObject& dictionary) {
    const QString participantId = orv::model::jsonIdentifier(dictionary, QStringLiteral("_id"));
    const QString userId = orv::model::jsonIdentifier(dictionary, QStringLiteral("appUserId"));
    const QString externalId = orv::model::jsonIdentifier(dictionary, QStringLiteral("userId"));
    const qint64 unread = orv::model::jsonInteger(dictionary, QStringLiteral("unreadCount")).value_or(0);
    const QDateTime lastRead = orv::model::jsonSecondsDate(dictionary, QStringLiteral("lastRead"));
    std::lock_guard lock(mutex_);
    participantId_ = participantId;
    userId_ = userId;
    userExternalId_ = externalId;
    unreadCount_ = unread;
    lastRead_ = lastRead;
}

qint64 ORVParticipant::getUnreadCountFromParticipants(const ORVParticipantList& participants,
                                                      const QString& currentUserId) {
    for (const auto& participant : participants) {
        if (participant && identifiersMatch(participant->userId(), currentUserId)) {
            // A negative stored count is reported as 0, and a later entry for the same user is not
            // looked at.
            return std::max<qint64>(0, participant->unreadCount());
        }
    }
    return 0;
}

QDateTime ORVParticipant::getLastReadDateFromParticipants(const ORVParticipantList& participants,
                                                          const QString& currentUserId,
                                                          const QDateTime& businessLastRead) {
    // A valid starting date makes the comparison below meaningful and the result valid even for an
    // empty list. With a business date of 10:00 and others at 09:00 and 11:00, the answer is
    // 11:00.
    QDateTime latest = businessLastRead.isValid() ? businessLastRead : distantPast();
    for (const auto& participant : participants) {
        if (!participant || identifiersMatch(participant->userId(), currentUserId)) {
            continue;
        }
        const QDateTime lastRead = participant->lastRead();
        if (lastRead.isValid() && lastRead > latest) {
            latest = lastRead;
        }
    }
    return latest;
}

QDateTime ORVParticipant::distantPast() {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

std::shared_ptr<ORVParticipant> ORVParticipant::copy() const {
    auto result = std::make_shared<ORVParticipant>();
    // Only the source needs locking, as no other thread can see the new record yet.
    std::lock_guard lock(mutex_);
    result->participantId_ = participantId_;
    result->userId_ = userId_;
    result->userExternalId_ = userExternalId_;
    result->unreadCount_ = unreadCount_;
    result->lastRead_ = lastRead_;
    return result;
}

void ORVParticipant::encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const {
    // Held over all five writes, so the archive gets values from one moment.
    std::lock_guard lock(mutex_);
    archiver.encodeString(QStringLiteral("_id"), participantId_);
    archiver.encodeString(QStringLiteral("appUserId"), userId_);
    archiver.encodeInteger(QStringLiteral("unreadCount"), unreadCount_);
    archiver.encodeDate(QStringLiteral("lastRead"), lastRead_);
    archiver.encodeString(QStringLiteral("userId"), userExternalId_);
}

std::shared_ptr<ORVParticipant> ORVParticipant::initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver) {
    (void)registered;
    auto result = std::make_shared<ORVParticipant>();
    // The keys must stay the same as in encodeWithArchiver(), or archived values are not found
    // again.
    result->participantId_ = unarchiver.decodeString(QStringLiteral("_id"));
    result->userId_ = unarchiver.decodeString(QStringLiteral("appUserId"));
    result->unreadCount_ = unarchiver.decodeInteger(QStringLiteral("unreadCount"));
    result->lastRead_ = unarchiver.decodeDate(QStringLiteral("lastRead"));
    result->userExternalId_ = unarchiver.decodeString(QStringLiteral("userId"));
    return result;
}

// Each accessor takes mutex_ itself, so a method already holding it must use the fields directly.
ORV_LOCKED_ACCESSORS(ORVParticipant, QString, mutex_, participantId_, participantId, setParticipantId)
ORV_LOCKED_ACCESSORS(ORVParticipant, QString, mutex_, userId_, userId, setUserId)
ORV_LOCKED_ACCESSORS(ORVParticipant, QString, mutex_, userExternalId_, userExternalId, setUserExternalId)
ORV_LOCKED_ACCESSORS(ORVParticipant, QDateTime, mutex_, lastRead_, lastRead, setLastRead)
ORV_LOCKED_VALUE_ACCESSORS(ORVParticipant, qint64, mutex_, unreadCount_, unreadCount, setUnreadCount)
