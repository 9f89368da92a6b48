#include "foundation/ORVConversationListStorage.h"

#include "foundation/ORVStorage.h"
#include "model/ORVConversationList.h"

ORVConversationListStorage::ORVConversationListStorage(std::shared_ptr<ORVStorage> storage)
    : storage_(std::move(storage)) {}

std::shared_ptr<ORVConversationListStorage> ORVConversationListStorage::initWithStorage(
    std::shared_ptr<ORVStorage> storage) {
    return std::make_shared<ORVConversationListStorage>(std::move(storage));
}

void ORVConversationListStorage::storeConversationList(const ListPtr& list) {
    if (!list) {
        return;
    }
    auto stored = list->copy();
    if (stored->hasConversationArray()) {
        stored->setConversations(stored->conversations().mid(0, StoredConversationCount));
    }
    std::lock_guard lock(mutex_);
    cached_ = list;
    if (storage_) {
        storage_->setObject(stored, ConversationsKey);
    }
}

ORVConversationListStorage::ListPtr ORVConversationListStorage::getConversationList() {
    std::lock_guard lock(mutex_);
    if (cached_) {
        return cached_;
    }
    return storage_ ? storage_->objectOfClassForKey<ORVConversationList>(ConversationsKey) : nullptr;
}

void ORVConversationListStorage::clear() {
    std::lock_guard lock(mutex_);
    cached_.reset();
    if (storage_) {
        storage_->clear();
    }
}
