#pragma once

#include "platform/kit/ViewController.h"

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>

class ORVConversation;
class ORVInAppNotificationView;
class ORVInAppNotificationViewControllerDelegate;
class ORVMessage;

namespace orv::platform::kit {
class Event;
}

//! Slides the in-app banner down from above the screen, brings its avatar and text in, and
//! slides it back up when it is tapped, closed or timed out. Taps reach the delegate after the
//! banner has slid away. Main thread only.
class ORVInAppNotificationViewController : public orv::platform::kit::ViewController {
public:
    using Completion = std::function<void()>;

    //! A controller for the message of a conversation; a null avatar shows the application's icon.
    static std::shared_ptr<ORVInAppNotificationViewController>
    initWithMessage(const std::shared_ptr<ORVMessage>& message, const QImage& avatar,
                    const std::shared_ptr<ORVConversation>& conversation);
    ~ORVInAppNotificationViewController() override;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    int preferredStatusBarStyle() const override;

    std::shared_ptr<ORVInAppNotificationViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ORVInAppNotificationViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<ORVMessage> message() const { return message_; }
    std::shared_ptr<ORVConversation> conversation() const { return conversation_; }
    ORVInAppNotificationView* inAppNotif() const { return inAppNotif_.get(); }

    //! Moves the banner to the top of the view while its avatar and text come in (0.4 s).
    void slideDown();
    //! Moves the banner above the view (0.3 s, taking no taps meanwhile), then runs the block.
    void slideUpWithCompletion(Completion completion);
    //! Whether a point (in the window's coordinates) lies on the banner.
    bool pointInside(QPointF point, const orv::platform::kit::Event* event) const;
    //! Where the banner is drawn now, in the window's coordinates.
    QRectF bannerPresentationFrame() const;

    void handleSingleTap();
    void onCancel();

private:
    std::weak_ptr<ORVInAppNotificationViewControllerDelegate> delegate_;
    std::shared_ptr<ORVMessage> message_;
    std::shared_ptr<ORVConversation> conversation_;
    std::shared_ptr<ORVInAppNotificationView> inAppNotif_;
};
