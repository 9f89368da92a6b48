#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

class ORVConversation;
class ORVStorage;

//! Conversations by identifier: a memory cache over a file-per-key object store. The cache holds
//! the one live object of each identifier: a conversation read from its file joins it, so every
//! reader gets the same object. Safe from any thread.
class ORVConversationStorage {
public:
    using ConversationPtr = std::shared_ptr<ORVConversation>;

    explicit ORVConversationStorage(std::shared_ptr<ORVStorage> storage);
    static std::shared_ptr<ORVConversationStorage> initWithStorage(std::shared_ptr<ORVStorage> storage);

    //! Caches and writes a conversation under its identifier; one without an identifier is ignored.
    void storeConversation(const ConversationPtr& conversation);
    //! The cached conversation or the one read from its file (then cached), with its expired
    //! messages dropped; nullptr for an absent identifier or when none is stored.
    ConversationPtr findConversationById(const QString& conversationId);
    //! The same object, as it stands (nothing dropped): for comparisons, which run on every
    //! realtime message and must not walk the conversation.
    ConversationPtr peekConversationById(const QString& conversationId);
    void removeConversationById(const QString& conversationId);
    //! Empties the cache and deletes the store's directory (the list file included).
    void clear();

    std::shared_ptr<ORVStorage> storage() const { return storage_; }

private:
    ConversationPtr cachedOrStored(const QString& conversationId);

    const std::shared_ptr<ORVStorage> storage_;
    std::mutex mutex_;
    QHash<QString, ConversationPtr> cache_;
};
