#pragma once

#include "ui/conversation/ORVMVMessagingViewController.h"

#include <QString>

#include <memory>

class ORVDependencyManager;

//! How the conversation screen reaches the engine; the conversation controller implements it.
//! Its operations arrive with the screen.
class ORVConversationViewControllerDelegate {
public:
    virtual ~ORVConversationViewControllerDelegate() = default;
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
