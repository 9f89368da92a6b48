#pragma once

#include <optional>

//! The host's conversation list delegate. Both methods are optional and called on the main
//! thread when the list's create-conversation button is tapped.
class ORVConversationListDelegate {
public:
    virtual ~ORVConversationListDelegate() = default;

    //! The create button was tapped; called before anything else happens.
    virtual void conversationListDidSelectCreateConversation() {}
    //! YES: the host creates the conversation itself and the list does nothing more.
    virtual std::optional<bool> shouldCreateCustomConversationFlow() { return std::nullopt; }
};
