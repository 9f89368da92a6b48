#pragma once

#include <QString>

#include <memory>

class ORVConversationController;
class ORVDependencyManager;

//! The conversation list screen, as far as the engine calls it today: the process-wide "shown"
//! flag and the weakly held dependency manager.
class ORVConversationListViewController {
public:
    explicit ORVConversationListViewController(std::weak_ptr<ORVDependencyManager> deps = {});
    virtual ~ORVConversationListViewController() = default;

    //! YES from the moment a conversation list screen has appeared until it has disappeared.
    //! Written on the main thread, read from any thread.
    static bool isConversationListShown();

    void viewDidAppear();
    void viewDidDisappear();

    std::shared_ptr<ORVDependencyManager> dependencyManager() const { return deps_.lock(); }

    //! A new conversation controller for the list (the identifier is not used). The list's view
    //! model takes it over when it arrives with the screen.
    void conversationDidLoad(const QString& conversationId,
                             const std::shared_ptr<ORVConversationController>& conversationController) {
        Q_UNUSED(conversationId);
        conversationController_ = conversationController;
    }
    std::shared_ptr<ORVConversationController> conversationController() const { return conversationController_; }

private:
    std::weak_ptr<ORVDependencyManager> deps_;
    std::shared_ptr<ORVConversationController> conversationController_;
};
