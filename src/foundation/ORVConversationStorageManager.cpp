/*
 * Keeps single conversations and the list that mirrors them in step. A save stores the
 * conversation at once, while its list entry is refreshed either right away or, when deferred, in
 * a batch queued on the main thread. Operations that read or change the list therefore apply the
 * waiting entries first; clearing drops them instead. The two stores share one directory, which
 * fixes the order of clearing and writing. The mutex is recursive because a save refreshes the
 * list through a method that locks again.
 */
#include "foundation/ORVConversationStorageManager.h"

#include "foundation/ORVConversationListStorage.h"
#include "foundation/ORVConversationStorage.h"
#include "foundation/ORVConversationStorageManagerDelegate.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationList.h"
#include "model/ORVMessage.h"
#include "platform/core/MainQueue.h"

#include <algorithm>
#include <utility>

ORVConversationStorageManager::ORVConversationStorageManager(std::shared_ptr<ORVConversationStorage> storage,
                                                             std::shared_ptr<ORVConversationListStorage> listStorage)
    : storage_(std::move(storage)), listStorage_(std::move(listStorage)) {}

std::shared_ptr<ORVConversationStorageManager> ORVConversationStorageManager::initWithStorage(
    std::shared_ptr<ORVConversationStorage> storage, std::shared_ptr<ORVConversationListStorage> listStorage) {
    return std::make_shared<ORVConversationStorageManager>(std::move(storage), std::move(listStorage));
}

void ORVConversationStorageManager::storeConversation(const ConversationPtr& conversation) {
    std::lock_guard lock(mutex_);
    storage_->storeConversation(conversation);
    if (!defersListEntries_ || !conversation) {
        updateConversationListWithConversation(conversation);
        return;
    }
    // Several saves of one object in a turn leave a single waiting entry. An expired entry locks
    // to null and cannot match, since a null conversation has already returned above.
    const bool waiting = std::any_of(pendingListEntries_.cbegin(), pendingListEntries_.cend(),
                                     [&](const auto& pending) { return pending.lock() == conversation; });
    if (!waiting) {
        pendingListEntries_.append(conversation);
    }
    if (!refreshQueued_) {
        refreshQueued_ = true;
        // The block holds the manager weakly, so entries still waiting when the manager goes are
        // lost unless refreshPendingListEntries() ran before.
        orv::platform::MainQueue::async([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->refreshPendingListEntries();
            }
        });
    }
}

void ORVConversationStorageManager::setDefersListEntries(bool defers) {
    std::lock_guard lock(mutex_);
    defersListEntries_ = defers;
    // Switching deferral off applies what waits at once; a block already queued then finds nothing
    // to do.
    if (!defers) {
        refreshPendingListEntriesLocked();
    }
}

void ORVConversationStorageManager::refreshPendingListEntries() {
    std::lock_guard lock(mutex_);
    refreshPendingListEntriesLocked();
}

void ORVConversationStorageManager::refreshPendingListEntriesLocked() {
    // Reset before the empty check. After clearStorage() the queued block finds nothing waiting,
    // and a flag left set would keep later saves from queueing a refresh.
    refreshQueued_ = false;
    if (pendingListEntries_.isEmpty()) {
        return;
    }
    // The entries are taken out before the list is looked up, so without a stored list they are
    // dropped rather than kept for a later one.
    const auto pending = std::exchange(pendingListEntries_, {});
    const auto list = listStorage_->getConversationList();
    if (!list) {
        return;
    }
    // A conversation that no longer exists is skipped. The others update the list object in place,
    // and the single store after the loop covers them all.
    for (const auto& entry : pending) {
        if (const auto conversation = entry.lock()) {
            list->updateWithConversation(conversation);
        }
    }
    listStorage_->storeConversationList(list);
}

ORVConversationStorageManager::ConversationPtr ORVConversationStorageManager::readConversation(
    const QString& conversationId) {
    std::lock_guard lock(mutex_);
    return storage_->findConversationById(conversationId);
}

void ORVConversationStorageManager::removeConversation(const ConversationPtr& conversation) {
    if (!conversation) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Waiting refreshes come before the removal: applied afterwards, one for this conversation
    // would hand it to the list again.
    refreshPendingListEntriesLocked();
    storage_->removeConversationById(conversation->conversationId());
    if (const auto list = listStorage_->getConversationList()) {
        list->removeConversationFromList(conversation);
        listStorage_->storeConversationList(list);
    }
}

void ORVConversationStorageManager::conversationHasChanged(const ConversationPtr& conversation) {
    // The delegate is copied under the lock and used without it. It stays weak, so a queued
    // notification does not keep the owner alive and is skipped once the owner is gone, while the
    // conversation is held until the block has run.
    std::weak_ptr<ORVConversationStorageManagerDelegate> target;
    {
        std::lock_guard lock(mutex_);
        target = delegate_;
    }
    // The owner rebuilds its controllers and screens for the change: main thread only.
    orv::platform::MainQueue::ensureAsync([target, conversation] {
        if (const auto owner = target.lock()) {
            owner->conversationHasChanged(conversation);
        }
    });
}

void ORVConversationStorageManager::updateConversationListWithConversation(const ConversationPtr& conversation) {
    std::lock_guard lock(mutex_);
    refreshPendingListEntriesLocked();
    if (const auto list = listStorage_->getConversationList()) {
        list->updateWithConversation(conversation);
        listStorage_->storeConversationList(list);
    }
}

ORVConversationStorageManager::ListPtr ORVConversationStorageManager::getConversationList() {
    std::lock_guard lock(mutex_);
    refreshPendingListEntriesLocked();
    return listStorage_->getConversationList();
}

void ORVConversationStorageManager::storeConversationList(const ListPtr& list, const QString& activeConversationId) {
    std::lock_guard lock(mutex_);
    // Waiting entries go into the old list here; left waiting, they would be applied to the
    // fetched list later.
    refreshPendingListEntriesLocked();
    // Without an active identifier nothing is cleared, and stored conversations that are not on
    // the new list stay. With one, the active object is fetched before the clear, which empties
    // cache and files alike, and then put back, so it remains the same live object.
    if (!activeConversationId.isEmpty()) {
        // Clearing deletes the shared directory, list file included: it comes before the list.
        const auto active = storage_->findConversationById(activeConversationId);
        storage_->clear();
        if (active) {
            storage_->storeConversation(active);
        }
    }
    listStorage_->storeConversationList(list);
    storeConversationsOfList(list, activeConversationId);
}

void ORVConversationStorageManager::mergeConversationListWith(const ListPtr& page, const QString& activeConversationId) {
    std::lock_guard lock(mutex_);
    refreshPendingListEntriesLocked();
    auto list = listStorage_->getConversationList();
    // The page is merged into the stored list object itself, so holders of the list kept in memory
    // see the change.
    if (list && page) {
        list->updateWithConversationList(*page);
    } else {
        // Reached when either side is missing. With no stored list the page becomes the list; with
        // a null page the list is null too, and both calls below ignore it, leaving the stored
        // list as it was.
        list = page;
    }
    listStorage_->storeConversationList(list);
    storeConversationsOfList(list, activeConversationId);
}

void ORVConversationStorageManager::storeConversationsOfList(const ListPtr& list, const QString& activeConversationId) {
    if (!list) {
        return;
    }
    // Walks the whole list, not just the 10 conversations its file keeps. Null entries and those
    // without an identifier are ignored by the store.
    for (const auto& conversation : list->conversations()) {
        const QString id = conversation ? conversation->conversationId() : QString();
        const bool isActive = !id.isEmpty() && id == activeConversationId;
        // An active conversation with nothing stored yet falls through and is stored from the list
        // like the others.
        if (isActive && storage_->findConversationById(id)) {
            continue; // the listed entry never replaces the conversation the user is in
        }
        storage_->storeConversation(conversation);
    }
}

bool ORVConversationStorageManager::messagesAreInSyncInStorageForConversationId(const QString& conversationId) {
    std::lock_guard lock(mutex_);
    refreshPendingListEntriesLocked();
    // Peeking leaves expired messages in place, so the check does not alter what it compares.
    const auto stored = storage_->peekConversationById(conversationId);
    const auto list = listStorage_->getConversationList();
    const auto entry = list ? list->getConversationById(conversationId) : nullptr;
    const auto lastOf = [](const ConversationPtr& conversation) -> std::shared_ptr<ORVMessage> {
        if (!conversation) {
            return nullptr;
        }
        const auto messages = conversation->messages();
        return messages.isEmpty() ? nullptr : messages.last();
    };
    // Compares pointers, not contents: equal messages held as two objects count as out of sync,
    // while an identifier unknown to both stores counts as in sync.
    return lastOf(stored) == lastOf(entry);
}

void ORVConversationStorageManager::clearStorage() {
    std::lock_guard lock(mutex_);
    // Dropped, not applied: a refresh left waiting could otherwise reach a list stored after the
    // clear.
    pendingListEntries_.clear();
    storage_->clear();
    listStorage_->clear();
}

std::shared_ptr<ORVConversationStorageManagerDelegate> ORVConversationStorageManager::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void ORVConversationStorageManager::setDelegate(const std::weak_ptr<ORVConversationStorageManagerDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}
