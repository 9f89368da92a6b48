/*
 * Two paths lead into the cache: a save puts the caller's object there and passes it to the store
 * under the same key, and a lookup that misses adopts what the store returns. One mutex covers the
 * cache step and the store step together, so two threads that miss at once cannot load two objects
 * for one identifier. With a null store the cache alone serves.
 */
#include "foundation/ORVConversationStorage.h"

#include "foundation/ORVStorage.h"
#include "model/ORVConversation.h"

ORVConversationStorage::ORVConversationStorage(std::shared_ptr<ORVStorage> storage) : storage_(std::move(storage)) {}

std::shared_ptr<ORVConversationStorage> ORVConversationStorage::initWithStorage(std::shared_ptr<ORVStorage> storage) {
    return std::make_shared<ORVConversationStorage>(std::move(storage));
}

void ORVConversationStorage::storeConversation(const ConversationPtr& conversation) {
    // A null conversation gets an empty identifier here, so one check covers both cases.
    const QString id = conversation ? conversation->conversationId() : QString();
    if (id.isEmpty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    cache_.insert(id, conversation);
    if (storage_) {
        storage_->setObject(conversation, id);
    }
}

ORVConversationStorage::ConversationPtr ORVConversationStorage::cachedOrStored(const QString& conversationId) {
    if (conversationId.isEmpty()) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    ConversationPtr found = cache_.value(conversationId);
    if (!found && storage_) {
        found = storage_->objectOfClassForKey<ORVConversation>(conversationId);
        if (found) {
            cache_.insert(conversationId, found);
        }
    }
    return found;
}

ORVConversationStorage::ConversationPtr ORVConversationStorage::findConversationById(const QString& conversationId) {
    const ConversationPtr found = cachedOrStored(conversationId);
    if (found) {
        // cachedOrStored() has released the mutex by now. The mutex is not recursive, so the
        // conversation's own work must not run under it: any call back into this storage would
        // deadlock.
        found->clearExpiredMessages();
    }
    return found;
}

ORVConversationStorage::ConversationPtr ORVConversationStorage::peekConversationById(const QString& conversationId) {
    return cachedOrStored(conversationId);
}

void ORVConversationStorage::removeConversationById(const QString& conversationId) {
    if (conversationId.isEmpty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    cache_.remove(conversationId);
    if (storage_) {
        storage_->removeObjectForKey(conversationId);
    }
}

void ORVConversationStorage::clear() {
    std::lock_guard lock(mutex_);
    cache_.clear();
    if (storage_) {
        storage_->clear();
    }
}
