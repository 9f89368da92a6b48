#pragma once

#include <memory>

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

private:
    std::weak_ptr<ORVDependencyManager> deps_;
};
