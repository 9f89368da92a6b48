#pragma once

#include "platform/core/ORVError.h"

#include <functional>

//! What the conversation list's view model needs of the conversation controller: the next page
//! of the stored list, and the callback the controller runs whenever it changed the stored list.
class ORVConversationListControllerProtocol {
public:
    using ReloadCallback = std::function<void()>;

    virtual ~ORVConversationListControllerProtocol() = default;

    //! The next page, merged into the stored list; the completion gets the error or none, once.
    virtual void getMoreConversations(ORVErrorCompletion completion) = 0;
    //! Safe from any thread; an empty callback removes it.
    virtual ReloadCallback reloadConversationList() const = 0;
    virtual void setReloadConversationList(ReloadCallback callback) = 0;
};
