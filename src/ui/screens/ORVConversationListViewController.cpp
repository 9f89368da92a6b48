#include "ui/screens/ORVConversationListViewController.h"

#include <atomic>

namespace {
std::atomic<bool> listShown{false};
}

ORVConversationListViewController::ORVConversationListViewController(
    std::weak_ptr<ORVDependencyManager> deps)
    : deps_(std::move(deps)) {}

bool ORVConversationListViewController::isConversationListShown() {
    return listShown.load();
}

void ORVConversationListViewController::viewDidAppear() {
    listShown.store(true);
}

void ORVConversationListViewController::viewDidDisappear() {
    listShown.store(false);
}
