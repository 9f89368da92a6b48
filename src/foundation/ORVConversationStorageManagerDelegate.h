#pragma once

#include <memory>

class ORVConversation;

//! The owner of the storage manager (the engine's dependency manager) learns of changed
//! conversations through it, on the main thread.
class ORVConversationStorageManagerDelegate {
public:
    virtual ~ORVConversationStorageManagerDelegate() = default;
    virtual void conversationHasChanged(const std::shared_ptr<ORVConversation>& conversation) = 0;
};
