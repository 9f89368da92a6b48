#pragma once

#include <memory>

class ORVConversation;
class ORVMessage;

//! What the conversation controller asks of the outgoing side of the current conversation.
//! Called on the main thread.
class ORVConversationFetchSchedulerProtocol {
public:
    virtual ~ORVConversationFetchSchedulerProtocol() = default;

    //! A message just received in a stored conversation other than the current one: offered to
    //! the user as an in-app notification when the host and the in-app gate allow it.
    virtual void showInAppNotificationForMessage(const std::shared_ptr<ORVMessage>& message,
                                                 const std::shared_ptr<ORVConversation>& conversation) = 0;
};
