#pragma once

class ORVInAppNotificationViewController;

//! Hears what the user did with the in-app banner, once it has slid away. Main thread.
class ORVInAppNotificationViewControllerDelegate {
public:
    virtual ~ORVInAppNotificationViewControllerDelegate() = default;
    //! The banner was tapped.
    virtual void notificationViewControllerDidSelectNotification(ORVInAppNotificationViewController& controller) = 0;
    //! The banner's X was tapped.
    virtual void notificationViewControllerDidDismissNotification(ORVInAppNotificationViewController& controller) = 0;
};
