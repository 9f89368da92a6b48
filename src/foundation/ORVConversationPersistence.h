#pragma once

#include <QString>

#include <memory>

class ORVConversation;

//! How a conversation stores, reads and removes itself and reports a change of identity. The
//! conversation never calls it while holding its own lock.
class ORVConversationPersistence {
public:
    virtual ~ORVConversationPersistence() = default;
    virtual void storeConversation(const std::shared_ptr<ORVConversation>& conversation) = 0;
    //! The one live object for the identifier (the same object on every call), or nullptr.
    virtual std::shared_ptr<ORVConversation> readConversation(const QString& conversationId) = 0;
    virtual void removeConversation(const std::shared_ptr<ORVConversation>& conversation) = 0;
    //! Another conversation than the current one changed on the service; called on the main thread.
    virtual void conversationHasChanged(const std::shared_ptr<ORVConversation>& conversation) = 0;
};
