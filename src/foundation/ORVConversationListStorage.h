#pragma once

#include <QString>

#include <memory>
#include <mutex>

class ORVConversationList;
class ORVStorage;

//! The user's conversation list: the whole list in memory, its first 10 conversations on disk
//! under "conversations". Safe from any thread.
class ORVConversationListStorage {
public:
    using ListPtr = std::shared_ptr<ORVConversationList>;

    static inline const QString ConversationsKey = QStringLiteral("conversations");
    static constexpr qsizetype StoredConversationCount = 10;

    explicit ORVConversationListStorage(std::shared_ptr<ORVStorage> storage);
    static std::shared_ptr<ORVConversationListStorage> initWithStorage(std::shared_ptr<ORVStorage> storage);

    //! Keeps the list itself in memory and writes a copy holding its first 10 conversations.
    void storeConversationList(const ListPtr& list);
    //! The list in memory, else a new list read from the file (not kept in memory), else nullptr.
    ListPtr getConversationList();
    //! Empties the memory and deletes the store's directory (conversation files included).
    void clear();

    std::shared_ptr<ORVStorage> storage() const { return storage_; }

private:
    const std::shared_ptr<ORVStorage> storage_;
    std::mutex mutex_;
    ListPtr cached_;
};
