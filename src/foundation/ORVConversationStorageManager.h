#pragma once

#include "foundation/ORVConversationPersistence.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

class ORVConversationList;
class ORVConversationListStorage;
class ORVConversationStorage;
class ORVConversationStorageManagerDelegate;

//! The one entry point over the conversation and list stores, and the conversations' persistence.
//! Each operation runs whole under the manager's lock (so a list refresh and a conversation save
//! from two threads never interleave); the delegate is told outside it, on the main thread.
class ORVConversationStorageManager : public ORVConversationPersistence,
                                      public std::enable_shared_from_this<ORVConversationStorageManager> {
public:
    using ConversationPtr = std::shared_ptr<ORVConversation>;
    using ListPtr = std::shared_ptr<ORVConversationList>;

    ORVConversationStorageManager(std::shared_ptr<ORVConversationStorage> storage,
                                  std::shared_ptr<ORVConversationListStorage> listStorage);
    static std::shared_ptr<ORVConversationStorageManager> initWithStorage(
        std::shared_ptr<ORVConversationStorage> storage, std::shared_ptr<ORVConversationListStorage> listStorage);

    // Persistence of single conversations.
    //! Stores the conversation, then refreshes its entry in the stored list. With deferred list
    //! entries the refresh waits for the end of the main thread's turn, or for the next use of
    //! the list through the manager, whichever comes first: the saves of one turn refresh the
    //! entry once.
    void storeConversation(const ConversationPtr& conversation) override;
    ConversationPtr readConversation(const QString& conversationId) override;
    //! Removes the conversation's file and its entries from the stored list.
    void removeConversation(const ConversationPtr& conversation) override;
    //! Hands the conversation to the delegate on the main thread (queued when called elsewhere).
    void conversationHasChanged(const ConversationPtr& conversation) override;

    //! The stored list (memory, else file) refreshes the conversation's entry and is stored again.
    void updateConversationListWithConversation(const ConversationPtr& conversation);
    ListPtr getConversationList();
    //! Stores a fetched list: every stored conversation but the active one is dropped first, then
    //! the list and its conversations are stored (the active one's stored object is kept).
    void storeConversationList(const ListPtr& list, const QString& activeConversationId);
    //! Merges a page into the stored list (or makes it the stored list) and stores both.
    void mergeConversationListWith(const ListPtr& page, const QString& activeConversationId);
    //! YES when the stored conversation and its stored list entry end with the very same message
    //! object (or both with none).
    bool messagesAreInSyncInStorageForConversationId(const QString& conversationId);
    //! Clears the conversation store, then the list store.
    void clearStorage();

    //! Saves on every realtime event copy the conversation into the list each time; the graph
    //! defers those refreshes (see storeConversation()). Off by default.
    void setDefersListEntries(bool defers);
    //! Makes the list entries still waiting (on entering the background, destroy and quit).
    void refreshPendingListEntries();

    std::shared_ptr<ORVConversationStorageManagerDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<ORVConversationStorageManagerDelegate>& delegate);
    std::shared_ptr<ORVConversationStorage> storage() const { return storage_; }
    std::shared_ptr<ORVConversationListStorage> listStorage() const { return listStorage_; }

private:
    void storeConversationsOfList(const ListPtr& list, const QString& activeConversationId);
    //! Under the lock: the waiting refreshes, in the order asked, then one store of the list.
    void refreshPendingListEntriesLocked();

    const std::shared_ptr<ORVConversationStorage> storage_;
    const std::shared_ptr<ORVConversationListStorage> listStorage_;
    mutable std::recursive_mutex mutex_;
    std::weak_ptr<ORVConversationStorageManagerDelegate> delegate_;
    bool defersListEntries_ = false;
    bool refreshQueued_ = false;
    QList<std::weak_ptr<ORVConversation>> pendingListEntries_;
};
