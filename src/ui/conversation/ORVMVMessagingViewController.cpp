#include "ui/conversation/ORVMVMessagingViewController.h"

#include "platform/core/NotificationCenter.h"

#include <atomic>

namespace {
std::atomic<bool> inputDisplayed{true};
}

void ORVMVMessagingViewController::setInputDisplayed(bool displayed) {
    inputDisplayed.store(displayed);
    orv::platform::NotificationCenter::defaultCenter().post(ORVInputDisplayedDidChangeNotification);
}

bool ORVMVMessagingViewController::isInputDisplayed() {
    return inputDisplayed.load();
}
