/*
 * Applies realtime events to the data model. eventTypeFromString maps a type string to the kind
 * that handleEventType dispatches on, and the handlers then sort events by whether their
 * conversation identifier names conversation_. Events of the current conversation act on that
 * object; for others a stored conversation is looked up through the delegate, and the host hears
 * of their activities through the current conversation's own delegate. Both the event delegate,
 * held weakly, and the current conversation may be missing, so handlers take a strong reference
 * and test it before use.
 */
#include "model/ORVEventTypeFactory.h"

#include "foundation/ORVUtilitySettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationActivity.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVConversationJson.h"
#include "model/ORVFailedUpload.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"

using orv::model::identifiersMatch;
using orv::model::jsonIdentifier;
using orv::model::jsonObject;
using orv::model::jsonString;

ORVEventTypeFactory::ORVEventTypeFactory(std::shared_ptr<ORVConversation> conversation,
                                         std::shared_ptr<ORVUtilitySettings> utilitySettings)
    : conversation_(std::move(conversation)), utilitySettings_(std::move(utilitySettings)) {}

std::shared_ptr<ORVEventTypeFactory> ORVEventTypeFactory::initWithConversation(
    std::shared_ptr<ORVConversation> conversation, std::shared_ptr<ORVUtilitySettings> utilitySettings) {
    return std::make_shared<ORVEventTypeFactory>(std::move(conversation), std::move(utilitySettings));
}

ORVEventType ORVEventTypeFactory::eventTypeFromString(const QString& type) {
    // The table holds pointers to the header's strings, so building it on the first call copies
    // none of them.
    static const std::pair<const QString*, ORVEventType> kinds[] = {
        {&ORVEventTypeMessageString, ORVEventTypeMessage},
        {&ORVEventTypeUploadFailedString, ORVEventTypeUploadFailed},
        {&ORVEventTypeActivityString, ORVEventTypeActivity},
        {&ORVEventTypeConversationAddedString, ORVEventTypeConversationAdded},
        {&ORVEventTypeConversationRemovedString, ORVEventTypeConversationRemoved},
        {&ORVEventTypeParticipantAddedString, ORVEventTypeParticipantAdded},
        {&ORVEventTypeParticipantRemovedString, ORVEventTypeParticipantRemoved},
    };
    for (const auto& [name, kind] : kinds) {
        // The comparison is exact and case-sensitive: "activity" gives ORVEventTypeActivity,
        // "Activity" falls through to ORVEventTypeUnknown.
        if (type == *name) {
            return kind;
        }
    }
    return ORVEventTypeUnknown;
}

void ORVEventTypeFactory::handleEventType(quint64 eventType, const QJsonObject& event) {
    switch (eventType) {
    case ORVEventTypeMessage:
        handleMessage(event);
        break;
    case ORVEventTypeUploadFailed:
        handleUploadFailed(event);
        break;
    case ORVEventTypeActivity:
        handleActivity(event);
        break;
    case ORVEventTypeConversationRemoved:
        handleConversationRemoved(event);
        break;
    // These three change who belongs to which conversation and share a handler, which tells them
    // apart only by the type string it copies from the event.
    case ORVEventTypeConversationAdded:
    case ORVEventTypeParticipantAdded:
    case ORVEventTypeParticipantRemoved:
        handleMembershipChange(event);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Common tests

QString ORVEventTypeFactory::conversationIdOf(const QJsonObject& event) {
    // The identifier goes on to storage lookups and REST paths: one they cannot hold names none.
    const QString id = jsonIdentifier(jsonObject(event, ORVEventConversation), ORVEventConversationId);
    // An unusable identifier becomes null here, so the handlers treat it just like a missing one:
    // it matches no current conversation and storedConversation does not look it up.
    return !id.isNull() && orv::model::isUsableIdentifier(id) ? id : QString();
}

bool ORVEventTypeFactory::isCurrentConversation(const QString& conversationId) const {
    // True implies that conversation_ is not null. The handlers rely on this and dereference
    // conversation_ without another test once they know the event is current.
    return conversation_ && identifiersMatch(conversation_->conversationId(), conversationId);
}

std::shared_ptr<ORVConversation> ORVEventTypeFactory::storedConversation(const QString& conversationId) const {
    const auto target = delegate();
    if (!target || conversationId.isEmpty()) {
        return nullptr;
    }
    return target->conversationById(conversationId);
}

void ORVEventTypeFactory::tellHost(const std::shared_ptr<ORVConversation>& conversation,
                                   const std::shared_ptr<ORVConversationActivity>& activity) const {
    // The host is reached only through the current conversation, even when the activity belongs to
    // another one. The conversation passed on may be null, when storage holds none for the
    // identifier.
    if (!conversation_) {
        return;
    }
    if (const auto host = conversation_->delegate()) {
        host->didReceiveActivity(conversation, activity);
    }
}

// ---------------------------------------------------------------------------------------------
// Message

void ORVEventTypeFactory::handleMessage(const QJsonObject& event) {
    const QJsonValue messageValue = event.value(ORVEventMessage);
    if (!messageValue.isObject()) {
        return; // nothing to apply
    }
    const QJsonObject json = messageValue.toObject();
    const QString conversationId = conversationIdOf(event);
    const bool current = isCurrentConversation(conversationId);

    const auto currentUser = conversation_ ? conversation_->user() : nullptr;
    // Own means written by the current user on whatever device; fromThisDevice below is narrower.
    // A message the user wrote on a second device is own but not from this device, so it is still
    // added further down.
    const bool own = currentUser && identifiersMatch(jsonIdentifier(json, ORVEventUserId), currentUser->userId());
    // A message without a source, or a device without an identifier yet, is never an echo.
    const QString deviceId = utilitySettings_ ? utilitySettings_->getUniqueDeviceIdentifier() : QString();
    const bool fromThisDevice =
        identifiersMatch(jsonIdentifier(jsonObject(json, ORVEventSource), ORVEventSourceId), deviceId);
    const auto message = ORVMessage::initWithDictionary(json, own);
    const auto target = delegate();

    // Delivery is marked before the storage and duplicate checks, so a message that then leads to
    // a refresh, or that is held already, is marked as well.
    if (current && !fromThisDevice && !own) {
        conversation_->markMessageDelivered(message->messageId());
    }
    // The echo of a message this device sent: it is not added a second time. For an image or file
    // the echo is what completes the upload; for other types only the bookkeeping below is left to
    // do.
    if (current && fromThisDevice) {
        const QString type = message->type();
        if (type == ORVMessageTypeImage || type == ORVMessageTypeFile) {
            conversation_->handleSuccessfulUpload(message);
        }
        if (target) {
            target->updateLastUpdatedAtAndUnreadCountForMessage(message, conversationId, conversation_);
        }
        return;
    }
    if (current) {
        // Without storage to ask, the message is kept rather than dropped.
        if (target && !target->messagesAreInSyncInStorageForConversationId(conversationId)) {
            // The message is not appended when storage is behind, as that would leave a gap before
            // it. The refresh is asked for instead, and neither the unread count nor the listeners
            // are touched here.
            target->currentConversationNeedsRefresh(conversation_);
            return;
        }
        // A message held already (a page or a refresh merged it first) is neither new nor unread.
        if (!conversation_->addMessage(message)) {
            return;
        }
        if (target) {
            target->updateLastUpdatedAtAndUnreadCountForMessage(message, conversationId, conversation_);
        }
        // The user's own message from another device has been added and counted by now, but it is
        // not announced as received.
        if (!own) {
            conversation_->notifyMessagesReceived({message});
        }
        return;
    }
    if (!target) {
        return;
    }
    // The message goes into the stored object first, and the same pointer is then handed to the
    // bookkeeping, which therefore sees the message in it.
    if (const auto stored = storedConversation(conversationId)) {
        // A duplicate ends here, so a repeated event causes neither a second count nor a second
        // notification.
        if (!stored->addMessage(message)) {
            return;
        }
        target->updateLastUpdatedAtAndUnreadCountForMessage(message, conversationId, stored);
        target->showInAppNotificationForMessage(message, stored->conversationId());
        return;
    }
    // Reached when no stored conversation was found, which includes an event without a usable
    // identifier; conversationId is null in that case.
    target->currentConversationListNeedsRefreshWithPendingNotificationMessage(message, conversationId);
}

// ---------------------------------------------------------------------------------------------
// Failed upload

void ORVEventTypeFactory::handleUploadFailed(const QJsonObject& event) {
    // Failed uploads of other conversations are ignored. Passing this test also guarantees that
    // conversation_ is not null below.
    if (!isCurrentConversation(conversationIdOf(event))) {
        return;
    }
    const auto failed = ORVFailedUpload::initWithDictionary(event);
    // Without a message identifier there is no telling which upload failed, so the event is
    // dropped.
    if (!failed->messageId().isEmpty()) {
        conversation_->handleFailedUpload(failed);
    }
}

// ---------------------------------------------------------------------------------------------
// Activities

void ORVEventTypeFactory::handleActivity(const QJsonObject& event) {
    const QString conversationId = conversationIdOf(event);
    const bool current = isCurrentConversation(conversationId);
    const QJsonObject json = jsonObject(event, ORVConversationActivityActivityKey);
    const auto activity = ORVConversationActivity::initWithDictionary(json);
    // The conversation identifier comes from the event's conversation object and the user from
    // "appUserId" of the activity object. Both are set before isValid() is asked, so the check
    // sees the completed activity.
    activity->setConversationId(conversationId);
    activity->setUserId(jsonIdentifier(json, ORVEventAppUserId));
    if (!activity->isValid()) {
        return;
    }
    // Only the business side's read carries its read date; the user's own read leaves it null.
    if (activity->type() == ORVConversationActivityTypeConversationRead &&
        activity->role() == ORVEventBusinessString) {
        // The date is taken from the event's conversation object, not from the activity object
        // parsed above.
        activity->setBusinessLastRead(
            orv::model::jsonSecondsDate(jsonObject(event, ORVEventConversation), ORVEventBusinessLastRead));
    }
    const auto target = delegate();
    if (current) {
        if (target) {
            // The delegate does its bookkeeping before the conversation announces the activity.
            // Without a delegate the announcement is still made.
            target->handleActivity(activity, conversation_);
        }
        conversation_->notifyActivity(activity);
        return;
    }
    if (!target) {
        return;
    }
    const auto stored = storedConversation(conversationId);
    // stored may be null here; the delegate and the host are both called all the same.
    target->handleActivity(activity, stored);
    tellHost(stored, activity);
}

void ORVEventTypeFactory::handleConversationRemoved(const QJsonObject& event) {
    const QString conversationId = conversationIdOf(event);
    const bool current = isCurrentConversation(conversationId);
    const auto activity = ORVConversationActivity::initWithDictionary(jsonObject(event, ORVConversationActivityActivityKey));
    activity->setConversationId(conversationId);
    // The type is the event's own, such as "conversation:removed", and replaces whatever the
    // activity object gave.
    activity->setType(jsonString(event, ORVEventTypeString));
    const auto target = delegate();
    if (!activity->isValid() || !target) {
        return;
    }
    // The lookup precedes conversationRemoved because the delegate is handed the object, not the
    // identifier. The same pointer keeps the conversation alive for tellHost afterwards.
    const auto stored = storedConversation(conversationId);
    target->conversationRemoved(stored);
    if (current) {
        target->handleActivity(activity, conversation_);
    } else {
        tellHost(stored, activity);
    }
}

void ORVEventTypeFactory::handleMembershipChange(const QJsonObject& event) {
    const auto target = delegate();
    if (target) {
        // The list refresh comes before the validity check, so an event that yields no valid
        // activity still has the list fetched again.
        target->currentConversationListNeedsRefresh();
    }
    const QString conversationId = conversationIdOf(event);
    const bool current = isCurrentConversation(conversationId);
    // The activity is put together by hand from the event's participant and type, rather than
    // parsed from an activity object as in the other handlers.
    const auto activity = ORVConversationActivity::init();
    activity->setConversationId(conversationId);
    activity->setUserId(jsonIdentifier(jsonObject(event, ORVEventParticipant), ORVEventAppUserId));
    activity->setType(jsonString(event, ORVEventTypeString));
    if (!activity->isValid() || !target) {
        return;
    }
    if (current) {
        target->currentConversationNeedsRefresh(conversation_);
        target->handleActivity(activity, conversation_);
    } else {
        // A conversation that is not stored, for example one just added, reaches the host as null.
        tellHost(storedConversation(conversationId), activity);
    }
}
