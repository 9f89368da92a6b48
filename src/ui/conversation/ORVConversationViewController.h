#pragma once

#include "ui/conversation/ORVMVMessagingViewController.h"

#include "platform/core/ORVError.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <memory>

class ORVDependencyManager;

class ORVConversation;
class ORVMessage;
class ORVMessageAction;
class ORVConversationViewController;

//! How the conversation screen reaches the engine; the conversation controller implements it.
//! Every call comes on the main thread with the screen and the identifier of the conversation it
//! shows (null while that conversation has none).
class ORVConversationViewControllerDelegate {
public:
    using Screen = ORVConversationViewController*;
    using ConversationPtr = std::shared_ptr<ORVConversation>;
    using MessagePtr = std::shared_ptr<ORVMessage>;
    using ActionPtr = std::shared_ptr<ORVMessageAction>;

    virtual ~ORVConversationViewControllerDelegate() = default;

    // Typing, read state and history.
    virtual void didBeginTypingInConversation(Screen screen, const QString& conversationId) = 0;
    virtual void didFinishTypingInConversation(Screen screen, const QString& conversationId) = 0;
    virtual void didMarkAllAsReadInConversation(Screen screen, const QString& conversationId) = 0;
    virtual bool shouldLoadPreviousMessagesInConversation(Screen screen, const QString& conversationId) = 0;
    virtual void didLoadPreviousMessagesInConversation(Screen screen, const QString& conversationId) = 0;

    // Whether sending is possible.
    virtual bool conversationViewControllerCanCheckIsAppValid(Screen screen) = 0;
    virtual bool conversationViewControllerShouldWorkOffline(Screen screen) = 0;
    virtual bool conversationViewControllerCanSendMessage(Screen screen) = 0;
    virtual bool canSendMessage(Screen screen, const QString& text) = 0;

    // Sending.
    virtual void didRetryMessage(Screen screen, const MessagePtr& message, const QString& conversationId) = 0;
    //! A message the screen built (a location).
    virtual void didSendMessage(Screen screen, const MessagePtr& message, const QString& conversationId) = 0;
    virtual void didSendMessageText(Screen screen, const QString& text, const QString& conversationId) = 0;
    //! A quick reply.
    virtual void didSendMessageFromAction(Screen screen, const ActionPtr& action, const QString& conversationId) = 0;
    virtual void didSendImage(Screen screen, const QImage& image, const QString& conversationId) = 0;
    //! The text to show instead of sending the file; null when it may be sent.
    virtual QString didCheckForErrorForFileURL(Screen screen, const QUrl& fileUrl, const QString& conversationId) = 0;
    virtual void didSendFileURL(Screen screen, const QUrl& fileUrl, const QString& conversationId) = 0;
    //! The completion is answered once.
    virtual void didSendPostback(Screen screen, const ActionPtr& action, const QString& conversationId,
                                 ORVErrorCompletion completion) = 0;

    virtual bool isPushEnabled() = 0;
    //! The conversation of the identifier, else the current one (null when there is none).
    virtual ConversationPtr conversation(const QString& conversationId) = 0;
};

//! The conversation screen, as far as the engine calls it today: the process-wide "shown" flag,
//! the weakly held dependency manager and delegate, and the identifier it shows.
class ORVConversationViewController : public ORVMVMessagingViewController {
public:
    explicit ORVConversationViewController(std::weak_ptr<ORVDependencyManager> deps = {});

    //! YES from the moment a conversation screen has appeared until it has disappeared.
    //! Written on the main thread, read from any thread.
    static bool isConversationShown();

    void viewDidAppear(bool animated = false) override;
    void viewDidDisappear(bool animated = false) override;

    void setDelegate(std::weak_ptr<ORVConversationViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ORVConversationViewControllerDelegate> delegate() const { return delegate_.lock(); }
    std::shared_ptr<ORVDependencyManager> dependencyManager() const { return deps_.lock(); }

    //! Points the screen at another conversation identifier.
    void updateConversationId(const QString& conversationId) { conversationId_ = conversationId; }
    QString conversationId() const { return conversationId_; }

private:
    std::weak_ptr<ORVDependencyManager> deps_;
    std::weak_ptr<ORVConversationViewControllerDelegate> delegate_;
    QString conversationId_;
};
