/*
 * Builds a conversation activity record from event JSON and serves its fields under the record's
 * mutex. A dictionary is first split into role, type, data and conversation, and the constructor
 * then picks the single values out of the last two. Construction does not check the type, so a
 * record with an unknown one still exists and isValid() has to be asked.
 */
#include "model/ORVConversationActivity.h"

#include "model/ORVJsonValues.h"
#include "model/ORVRecordSupport.h"
#include "platform/core/Clock.h"

using orv::model::jsonObject;
using orv::model::jsonString;

// Reads from the parameters, not the members, so member order does not matter here. Only the
// identifier is kept from the conversation object. The business read date, user identifier and
// current-user flag are not derived from the JSON: they stay null, empty and false until their
// setters run.
ORVConversationActivity::ORVConversationActivity(const QString& role, const QString& type, const QJsonObject& data,
                                                 const QJsonObject& conversation)
    : role_(role),
      type_(type),
      data_(data),
      conversationId_(orv::model::jsonIdentifier(conversation, ORVConversationActivityIdKey)),
      displayName_(jsonString(data, ORVConversationActivityDataNameKey)),
      avatarUrl_(jsonString(data, ORVConversationActivityDataAvatarUrlKey)),
      date_(orv::platform::Clock::current().now()) {}

std::shared_ptr<ORVConversationActivity> ORVConversationActivity::initWithRole(const QString& role,
                                                                               const QString& type,
                                                                               const QJsonObject& data,
                                                                               const QJsonObject& conversation) {
    return std::make_shared<ORVConversationActivity>(role, type, data, conversation);
}

std::shared_ptr<ORVConversationActivity> ORVConversationActivity::initWithDictionary(const QJsonObject& dictionary) {
    return initWithRole(jsonString(dictionary, ORVConversationActivityRoleKey),
                        jsonString(dictionary, ORVConversationActivityTypeKey),
                        jsonObject(dictionary, ORVConversationActivityDataKey),
                        jsonObject(dictionary, ORVConversationActivityConversationKey));
}

// Only the type decides; role, data and conversation identifier may still be empty. The comparison
// is exact, so "typing:start" passes while "Typing:start" or an empty type does not.
bool ORVConversationActivity::isValid() const {
    // One copy serves every comparison, so a setType() on another thread cannot change the answer
    // midway.
    const QString kind = type();
    for (const QString& known :
         {ORVConversationActivityTypeTypingStart, ORVConversationActivityTypeTypingStop,
          ORVConversationActivityTypeConversationRead, ORVConversationActivityTypeConversationAdded,
          ORVConversationActivityTypeConversationRemoved, ORVConversationActivityTypeParticipantAdded,
          ORVConversationActivityTypeParticipantRemoved}) {
        if (kind == known) {
            return true;
        }
    }
    return false;
}

// Returns a copy made under the lock, so the caller's string is unaffected by later changes.
QString ORVConversationActivity::role() const {
    std::lock_guard lock(mutex_);
    return role_;
}

QJsonObject ORVConversationActivity::data() const {
    std::lock_guard lock(mutex_);
    return data_;
}

ORV_LOCKED_ACCESSORS(ORVConversationActivity, QString, mutex_, type_, type, setType)
ORV_LOCKED_ACCESSORS(ORVConversationActivity, QString, mutex_, conversationId_, conversationId, setConversationId)
ORV_LOCKED_ACCESSORS(ORVConversationActivity, QDateTime, mutex_, businessLastRead_, businessLastRead,
                     setBusinessLastRead)
ORV_LOCKED_ACCESSORS(ORVConversationActivity, QString, mutex_, userId_, userId, setUserId)
ORV_LOCKED_ACCESSORS(ORVConversationActivity, QString, mutex_, displayName_, displayName, setDisplayName)
ORV_LOCKED_ACCESSORS(ORVConversationActivity, QString, mutex_, avatarUrl_, avatarUrl, setAvatarUrl)
ORV_LOCKED_ACCESSORS(ORVConversationActivity, QDateTime, mutex_, date_, date, setDate)
ORV_LOCKED_VALUE_ACCESSORS(ORVConversationActivity, bool, mutex_, isFromCurrentUser_, isFromCurrentUser,
                           setIsFromCurrentUser)
