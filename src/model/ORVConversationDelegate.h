#pragma once

#include <QList>
#include <QVariantMap>

#include <memory>
#include <optional>

class ORVConversation;
class ORVConversationActivity;
class ORVConversationViewController;
class ORVMessage;
class ORVMessageAction;

//! Why a conversation is about to be shown.
enum ORVConversationAction {
    ORVConversationActionInAppNotification = 0, //!< the library's banner or local notification was tapped
    ORVConversationActionPushNotification = 1,  //!< a remote push opened the application
};

//! The host's conversation delegate. Every method is optional: a method returning a value answers
//! std::nullopt by default ("does not answer"); a void method does nothing by default. The library
//! holds the delegate weakly and never calls it while holding a conversation's lock.
class ORVConversationDelegate {
public:
    using MessagePtr = std::shared_ptr<ORVMessage>;
    using ConversationPtr = std::shared_ptr<ORVConversation>;

    virtual ~ORVConversationDelegate() = default;

    //! The message to send in place of `message` (for an upload only its metadata is used).
    //! Called on the sending thread.
    virtual std::optional<MessagePtr> willSendMessage(const ConversationPtr& conversation,
                                                      const MessagePtr& message) {
        (void)conversation;
        (void)message;
        return std::nullopt;
    }
    //! New messages from other authors; main thread.
    virtual void didReceiveMessages(const ConversationPtr& conversation, const QList<MessagePtr>& messages) {
        (void)conversation;
        (void)messages;
    }
    //! The messages of an older page; main thread.
    virtual void didReceivePreviousMessages(const ConversationPtr& conversation,
                                            const QList<MessagePtr>& messages) {
        (void)conversation;
        (void)messages;
    }
    //! An activity of a conversation; main thread. For a conversation other than the current one
    //! the conversation is the stored one, null when this device holds none.
    virtual void didReceiveActivity(const ConversationPtr& conversation,
                                    const std::shared_ptr<ORVConversationActivity>& activity) {
        (void)conversation;
        (void)activity;
    }
    //! The unread count read when the call is made; main thread.
    virtual void unreadCountDidChange(const ConversationPtr& conversation, quint64 unreadCount) {
        (void)conversation;
        (void)unreadCount;
    }
    virtual void willShowViewController(const ConversationPtr& conversation,
                                        ORVConversationViewController* viewController) {
        (void)conversation;
        (void)viewController;
    }
    virtual void didShowViewController(const ConversationPtr& conversation,
                                       ORVConversationViewController* viewController) {
        (void)conversation;
        (void)viewController;
    }
    virtual void willDismissViewController(const ConversationPtr& conversation,
                                           ORVConversationViewController* viewController) {
        (void)conversation;
        (void)viewController;
    }
    virtual void didDismissViewController(const ConversationPtr& conversation,
                                          ORVConversationViewController* viewController) {
        (void)conversation;
        (void)viewController;
    }
    //! The message to show in place of a copy of it; an answer holding nullptr hides it.
    virtual std::optional<MessagePtr> willDisplayMessage(const ConversationPtr& conversation,
                                                         const MessagePtr& message) {
        (void)conversation;
        (void)message;
        return std::nullopt;
    }
    //! false stops the library's own handling of the action.
    virtual std::optional<bool> shouldHandleMessageAction(const ConversationPtr& conversation,
                                                          const std::shared_ptr<ORVMessageAction>& action) {
        (void)conversation;
        (void)action;
        return std::nullopt;
    }
    //! true lets the library show the conversation; main thread.
    virtual std::optional<bool> shouldShowForAction(const ConversationPtr& conversation,
                                                    ORVConversationAction action, const QVariantMap& info) {
        (void)conversation;
        (void)action;
        (void)info;
        return std::nullopt;
    }
    //! true lets the library show its in-app notification for (a copy of) the incoming message.
    virtual std::optional<bool> shouldShowInAppNotificationForMessage(const ConversationPtr& conversation,
                                                                      const MessagePtr& message) {
        (void)conversation;
        (void)message;
        return std::nullopt;
    }
    //! The conversations of the refreshed conversation list.
    virtual void conversationListDidRefresh(const QList<ConversationPtr>& conversations) {
        (void)conversations;
    }
};
