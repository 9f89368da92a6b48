/*
 * Runs the banner's life on screen. viewDidLoad parks it above the top edge, viewDidAppear slides
 * it down, and a tap on the banner or its X slides it up before the delegate is told. The banner's
 * vertical position lives in its frame alone, which layout preserves and the slides change. The
 * window asks this controller where touches land and where the banner is drawn.
 */
#include "ui/screens/ORVInAppNotificationViewController.h"

#include "platform/kit/Animator.h"
#include "platform/kit/Make.h"
#include "platform/kit/Screen.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "ui/screens/ORVInAppNotificationView.h"
#include "ui/screens/ORVInAppNotificationViewControllerDelegate.h"

using namespace orv::platform::kit;

std::shared_ptr<ORVInAppNotificationViewController>
ORVInAppNotificationViewController::initWithMessage(const std::shared_ptr<ORVMessage>& message, const QImage& avatar,
                                                    const std::shared_ptr<ORVConversation>& conversation) {
    auto controller = make<ORVInAppNotificationViewController>();
    controller->message_ = message;
    controller->conversation_ = conversation;
    // The controller owns the banner and the banner keeps this action, so a strong capture would
    // make a cycle and neither would be freed.
    const std::weak_ptr<ViewController> weak = controller->weak_from_this();
    controller->inAppNotif_ = ORVInAppNotificationView::initWithMessage(message, avatar, [weak] {
        if (auto self = std::static_pointer_cast<ORVInAppNotificationViewController>(weak.lock())) {
            self->onCancel();
        }
    });
    return controller;
}

ORVInAppNotificationViewController::~ORVInAppNotificationViewController() {
    // Without a loaded view there are no animations to remove.
    if (isViewLoaded()) {
        view()->removeAllAnimations();
    }
}

void ORVInAppNotificationViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(Color::clear());
    // Starts at y = -80, exactly one banner height above the view, so it is out of sight until
    // slideDown.
    inAppNotif_->setFrame(QRectF(0, -ORVInAppNotificationViewHeight, view()->bounds().width(),
                                 ORVInAppNotificationViewHeight));
    auto tap = std::make_shared<TapGestureRecognizer>();
    // Weak for the same reason as the cancel action: the recognizer is attached to a banner that
    // this controller owns.
    const std::weak_ptr<ViewController> weak = weak_from_this();
    tap->setHandler([weak](GestureRecognizer& recognizer) {
        if (recognizer.state() != GestureRecognizer::State::Ended) {
            return;
        }
        if (auto self = std::static_pointer_cast<ORVInAppNotificationViewController>(weak.lock())) {
            self->handleSingleTap();
        }
    });
    inAppNotif_->addGestureRecognizer(tap);
    view()->addSubview(inAppNotif_);
}

void ORVInAppNotificationViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // A new width (a resize) keeps the banner where it is vertically.
    const QRectF frame = inAppNotif_->frame();
    // y is -80 before the slide and 0 after it, so resizing neither reveals a waiting banner nor
    // hides a shown one.
    inAppNotif_->setFrame(QRectF(0, frame.y(), view()->bounds().width(), ORVInAppNotificationViewHeight));
}

void ORVInAppNotificationViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    slideDown();
}

int ORVInAppNotificationViewController::preferredStatusBarStyle() const {
    // Passes on the application's own style, so that the banner does not impose another.
    return Screen::main().applicationStatusBarStyle();
}

void ORVInAppNotificationViewController::slideDown() {
    // The labels are shifted and the avatar's growth is set up first, then the slide runs
    // alongside: it ends at 0.4 s, the avatar at 0.5 s.
    inAppNotif_->animateAvatarAndLabel();
    AnimationOptions options;
    options.allowUserInteraction = true;
    options.beginFromCurrentState = true;
    Animator::animate(0.4, 0, options, [this] {
        const QRectF frame = inAppNotif_->frame();
        inAppNotif_->setFrame(QRectF(0, 0, frame.width(), frame.height()));
    });
}

void ORVInAppNotificationViewController::slideUpWithCompletion(Completion completion) {
    AnimationOptions options;
    // allowUserInteraction is not set here, unlike in slideDown, so a second tap during the slide
    // does not report the banner twice.
    options.beginFromCurrentState = true;
    Animator::animate(
        0.3, 0, options,
        [this] {
            const QRectF frame = inAppNotif_->frame();
            inAppNotif_->setFrame(QRectF(0, -frame.height(), frame.width(), frame.height()));
        },
        [completion = std::move(completion)](bool) {
            // An empty block is allowed; the banner then just slides away.
            if (completion) {
                completion();
            }
        });
}

bool ORVInAppNotificationViewController::pointInside(QPointF point, const Event*) const {
    // Without a window there are no window coordinates to convert to, so no point matches.
    if (!inAppNotif_->window()) {
        return false;
    }
    return inAppNotif_->convertRect(inAppNotif_->bounds(), nullptr).contains(point);
}

QRectF ORVInAppNotificationViewController::bannerPresentationFrame() const {
    const View* root = inAppNotif_->superview();
    if (!root) {
        return {};
    }
    // During a slide frame() already holds the end position, while the presentation frame follows
    // the drawing. The banner's frame is relative to the root view, so the root's own drawn offset
    // is added.
    return inAppNotif_->presentationFrame().translated(root->presentationFrame().topLeft());
}

void ORVInAppNotificationViewController::handleSingleTap() {
    // The tap is the user's: the controller stays until its delegate has heard it.
    auto self = std::static_pointer_cast<ORVInAppNotificationViewController>(shared_from_this());
    slideUpWithCompletion([self] {
        // The delegate is looked up when the slide ends, so one released in the meantime is
        // skipped.
        if (const auto delegate = self->delegate()) {
            delegate->notificationViewControllerDidSelectNotification(*self);
        }
    });
}

void ORVInAppNotificationViewController::onCancel() {
    // Keeps the controller alive through the slide, as a tap on the banner does, but reports a
    // dismissal.
    auto self = std::static_pointer_cast<ORVInAppNotificationViewController>(shared_from_this());
    slideUpWithCompletion([self] {
        if (const auto delegate = self->delegate()) {
            delegate->notificationViewControllerDidDismissNotification(*self);
        }
    });
}
