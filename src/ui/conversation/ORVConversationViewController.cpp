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

void ORVConversationViewController::viewDidAppear() {
    conversationShown.store(true);
}

void ORVConversationViewController::viewDidDisappear() {
    conversationShown.store(false);
}
