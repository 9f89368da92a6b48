// The outgoing side of a conversation: sending, retry, postback and the user's typing state.

#include "model/ORVConversation.h"

#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "model/ORVConversationDelegate.h"
#include "model/ORVConversationJson.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "model/ORVMessageMergeIndex.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/core/NotificationCenter.h"

#include <cstdlib>

using orv::model::identifiersMatch;
using orv::platform::Clock;
using orv::platform::LogLevel;
using orv::platform::MainQueue;
using orv::platform::NotificationCenter;

namespace {

// Passes the user's messages through a set of checks to the end of the list, and keeps the typing
// state beside it. Sending and retrying both run messageToSend, then addMessage, then
// cancelTyping, so a refused message leaves the list and the typing state alone. The list is
// guarded by the conversation's own lock, the typing fields by fieldMutex_. A typing stop takes
// effect after a buffer, and a generation number lets a later start or a cancel void it.
constexpr qint64 TypingTimeoutMs = 10'000;
constexpr qint64 StopTypingBufferMs = 1'000;

void warn(const QString& text) {
    orv::platform::log(LogLevel::Warning, text);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Sending

ORVConversation::MessagePtr ORVConversation::messageToSend(const MessagePtr& message) {
    // Null means refused. The result may be the delegate's replacement, so callers must go on with
    // it and not with their argument. Nothing is added here, which lets retryMessage check before
    // it touches the list.
    if (!message) {
        return nullptr;
    }
    const QString ownId = conversationId();
    // A conversation that has no identifier yet skips this test, and so does one for which the
    // manager reports no current conversation.
    if (!ownId.isEmpty()) {
        const auto manager = OrvMessagingSdk::dependencyManager();
        const auto current = manager ? manager->conversation() : nullptr;
        if (current && !identifiersMatch(current->conversationId(), ownId)) {
            warn(QStringLiteral("Unable to send messages to conversations if they are not the active conversation. "
                                "Load conversation first."));
            return nullptr;
        }
    }
    // Set before the delegate is asked, so that it sees the message as the user's own.
    message->setIsFromCurrentUser(true);

    MessagePtr candidate = message;
    if (const auto host = delegate()) {
        // The answer has three cases: no value keeps the message, a message takes its place, and a
        // value holding null drops it.
        if (auto replaced = host->willSendMessage(weak_from_this().lock(), message)) {
            candidate = std::move(*replaced);
            if (!candidate) {
                warn(QStringLiteral("Ignoring a message that the delegate replaced with no message"));
                return nullptr;
            }
        }
    }
    // From here on the candidate is tested, so a replacement has to meet the same conditions as
    // the original.
    if (candidate->uploadStatus() != ORVMessageUploadStatusUnsent) {
        warn(QStringLiteral("Ignoring a message with upload status different from ORVMessageUploadStatusUnsent"));
        return nullptr;
    }
    const QString type = candidate->type();
    // Only the test trims: the text is sent as the user wrote it.
    if (type == ORVMessageTypeText && candidate->text().trimmed().isEmpty()) {
        warn(QStringLiteral("Ignoring a message of type text with no text"));
        return nullptr;
    }
    if (type == ORVMessageTypeLocation && !candidate->hasCoordinates()) {
        warn(QStringLiteral("Ignoring a message of type location with no coordinates"));
        return nullptr;
    }
    return candidate;
}

void ORVConversation::sendMessage(const MessagePtr& message) {
    if (const auto accepted = messageToSend(message)) {
        addMessage(accepted);
        cancelTyping();
    }
}

// Returns true only if the list grew. The lock is taken again when retryMessage calls this while
// holding it, so it has to be re-entrant.
bool ORVConversation::addMessage(const MessagePtr& message) {
    if (!message) {
        return false;
    }
    std::lock_guard guard(*this);
    if (message->uploadStatus() == ORVMessageUploadStatusSent && message->isFromCurrentUser()) {
        // The service's copy of a message the user sent: held already unless it came from elsewhere.
        for (auto it = internalMessages_.crbegin(); it != internalMessages_.crend(); ++it) {
            if (*it == message || (*it)->isEqualWithoutDate(message)) {
                return false;
            }
        }
    }
    if (!message->messageId().isEmpty()) {
        // A message of the service held already (a page brought it before its realtime copy) is
        // found as a merge finds it; unsent messages have no identifier yet and always go in.
        bool sorted = false;
        // The index and its sorted flag are stored back before the lookup, so the early return
        // below leaves them in place too.
        heldIndex_ = takeHeldIndex(sorted);
        heldSorted_ = sorted;
        if (heldIndex_->containsEqual(message)) {
            return false;
        }
    }
    // Set before the insertion, so that observers of the new message already find its
    // conversation.
    message->setConversation(weak_from_this().lock());
    // Observers and the save run once the lock is released.
    insertObject(message, internalMessages_.size());
    saveToDisk();
    return true;
}

// Sends a new message with the failed one's content. The failed object itself could not go
// through: messageToSend accepts nothing but the unsent status.
void ORVConversation::retryMessage(const MessagePtr& message) {
    if (!message || message->uploadStatus() != ORVMessageUploadStatusFailed) {
        warn(QStringLiteral("Tried to retry a message that did not fail."));
        return;
    }
    const MessagePtr fresh =
        message->type() == ORVMessageTypeLocation
            ? ORVMessage::initWithCoordinates(message->coordinates(), message->payload(), message->metadata())
            : ORVMessage::initWithText(message->text(), message->payload(), message->metadata());
    fresh->setIsFromCurrentUser(message->isFromCurrentUser());
    // Checked (and shown to the host's delegate) before anything changes, outside the lock: a
    // refused copy leaves the failed message in place for another try.
    const MessagePtr accepted = messageToSend(fresh);
    if (!accepted) {
        return;
    }
    {
        // Removal and addition share one lock, so no other thread that takes it sees the list
        // between the two.
        std::lock_guard guard(*this);
        internalMessages_.removeIf([&](const MessagePtr& held) { return held == message || held->isEqual(*message); });
        // The index may still hold the removed message, so it must not answer for the changed
        // list.
        heldIndex_.reset();
        addMessage(accepted);
    }
    cancelTyping();
}

// The completion is handed on only with an accepted action; the two refusals end with a log entry.
void ORVConversation::postback(const std::shared_ptr<ORVMessageAction>& action, ORVErrorCompletion completion) {
    if (!action) {
        warn(QStringLiteral("Ignoring a postback with nil action"));
        return;
    }
    if (action->uiState() == ORVMessageActionUIStateProcessing) {
        warn(QStringLiteral("Ignoring a postback on action that is currently processing"));
        return;
    }
    OrvMessagingSdk::postback(action, weak_from_this().lock(), std::move(completion));
}

// ---------------------------------------------------------------------------------------------
// Typing

void ORVConversation::startTyping() {
    const QDateTime now = Clock::current().now();
    bool announce = false;
    {
        std::lock_guard lock(fieldMutex_);
        lastTypingStartEvent_ = now;
        ++typingGeneration_;
        // Announces a run of starts at most once per timeout. With starts at 0, 4000, 10000 and
        // 10001 ms, the first and the last are announced: 10000 is not greater than the limit, and
        // the starts between do not move the uploaded time. The absolute value also covers a clock
        // that was set back.
        if (!lastUploadedTypingStartEvent_.isValid() ||
            std::llabs(lastUploadedTypingStartEvent_.msecsTo(now)) > TypingTimeoutMs) {
            lastUploadedTypingStartEvent_ = now;
            announce = true;
        }
        // Each start sets the timer again, so typing ends by itself once no start has come for the
        // whole timeout. The weak pointer keeps the timer from holding the conversation alive.
        typingTimeoutTimer_->start(TypingTimeoutMs, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->stopTyping();
            }
        });
    }
    if (announce) {
        afterUnlock([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                NotificationCenter::defaultCenter().post(ORVConversationTypingDidStartNotification, self.get());
            }
        });
    }
}

// Only asks for the end of typing. The state stays as it is until the buffer has passed and
// endTypingOfGeneration agrees.
void ORVConversation::stopTyping() {
    quint64 generation = 0;
    {
        std::lock_guard lock(fieldMutex_);
        typingTimeoutTimer_->stop();
        if (!lastTypingStartEvent_.isValid()) {
            return;
        }
        generation = typingGeneration_;
    }
    executeAfterStopTypingBuffer([weak = weak_from_this(), generation] {
        const auto self = weak.lock();
        if (self && self->endTypingOfGeneration(generation)) {
            NotificationCenter::defaultCenter().post(ORVConversationTypingDidStopNotification, self.get());
        }
    });
}

// True for the one stop that really ends typing. If a start makes the generation 5, a stop
// remembers 5; another start within the buffer makes it 6, and the stop then does nothing. Of two
// stops that both remember 5, the first clears the state and the second finds no start.
bool ORVConversation::endTypingOfGeneration(quint64 generation) {
    std::lock_guard lock(fieldMutex_);
    if (!lastTypingStartEvent_.isValid() || typingGeneration_ != generation) {
        return false;
    }
    lastTypingStartEvent_ = {};
    lastUploadedTypingStartEvent_ = {};
    ++typingGeneration_;
    return true;
}

// Ends typing at once and posts nothing. The new generation voids a stop still in its buffer, and
// the cleared upload time lets the next start be announced straight away.
void ORVConversation::cancelTyping() {
    std::lock_guard lock(fieldMutex_);
    typingTimeoutTimer_->stop();
    lastTypingStartEvent_ = {};
    lastUploadedTypingStartEvent_ = {};
    ++typingGeneration_;
}

void ORVConversation::executeAfterStopTypingBuffer(std::function<void()> block) {
    // The lambda is mutable because it moves the block on; a const capture would be copied
    // instead.
    MainQueue::ensureAsync([block = std::move(block)]() mutable {
        Clock::current().schedule(StopTypingBufferMs, std::move(block));
    });
}
