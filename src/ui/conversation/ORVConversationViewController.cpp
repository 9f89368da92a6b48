#include "ui/conversation/ORVConversationViewController.h"

#include <atomic>

namespace {
std::atomic<bool> conversationShown{false};
}

ORVConversationViewController::ORVConversationViewController(std::weak_ptr<ORVDependencyManager> deps)
    : deps_(std::move(deps)) {}

bool ORVConversationViewController::isConversationShown() {
    return conversationShown.load();
}

void ORVConversationViewController::viewDidAppear(bool animated) {
    ORVMVMessagingViewController::viewDidAppear(animated);
    conversationShown.store(true);
}

void ORVConversationViewController::viewDidDisappear(bool animated) {
    ORVMVMessagingViewController::viewDidDisappear(animated);
    conversationShown.store(false);
}
