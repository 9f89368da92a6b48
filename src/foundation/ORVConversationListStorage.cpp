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
    // A list short enough is written as it stands when its write runs (so that saving it again
    // meanwhile costs nothing); a longer one as a copy cut to the stored length.
    std::shared_ptr<const ORVConversationList> stored = list;
    if (list->hasConversationArray() && list->conversations().size() > StoredConversationCount) {
        auto cut = list->copy();
        cut->setConversations(cut->conversations().mid(0, StoredConversationCount));
        stored = cut;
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
