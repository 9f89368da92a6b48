/*
 * Grows an image from a start frame over a view and shrinks it back on a gesture. The shared state
 * is expanded_: reframeImageView reads it to choose between the start frame and the inset one,
 * both for showInView and for layout passes. The image and the start frame have to be set before
 * showInView.
 */
#include "ui/conversation/ORVMVImageBrowserView.h"

#include "platform/kit/Animator.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Make.h"
#include "platform/kit/SwipeGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"

using namespace orv::platform::kit;

void ORVMVImageBrowserView::setup() {
    View::setup();
    setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);

    backgroundView_ = make<View>();
    backgroundView_->setBackgroundColor(Color::black());
    backgroundView_->setAlpha(0);

    imageView_ = make<ImageView>();
    imageView_->setBackgroundColor(std::nullopt);
    imageView_->setClipsToBounds(true);
    imageView_->setContentMode(ViewContentModeScaleAspectFit);
    // The photo lies over the background, which holds the gestures; with its own touches off, a
    // tap on the photo still counts.
    imageView_->setUserInteractionEnabled(false);

    const std::weak_ptr<View> weakSelf = weak_from_this();
    const auto hideHandler = [weakSelf](GestureRecognizer& recognizer) {
        if (recognizer.state() != GestureRecognizer::State::Ended) {
            return;
        }
        if (auto self = std::static_pointer_cast<ORVMVImageBrowserView>(weakSelf.lock())) {
            self->hide();
        }
    };
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->setHandler(hideHandler);
    auto swipeDown = std::make_shared<SwipeGestureRecognizer>(SwipeDirectionDown);
    swipeDown->setHandler(hideHandler);
    auto swipeUp = std::make_shared<SwipeGestureRecognizer>(SwipeDirectionUp);
    swipeUp->setHandler(hideHandler);
    backgroundView_->addGestureRecognizer(tap);
    backgroundView_->addGestureRecognizer(swipeDown);
    backgroundView_->addGestureRecognizer(swipeUp);

    // Added side by side and not nested, so that the background's alpha does not fade the photo.
    addSubview(backgroundView_);
    addSubview(imageView_);
}

void ORVMVImageBrowserView::showInView(View& view) {
    setFrame(view.bounds());
    view.addSubview(shared_from_this());
    imageView_->setImage(image_);
    // The flag is still false here, so this puts the image at the start frame. With the flag set,
    // the same call in the animation moves it to the inset frame.
    reframeImageView();
    expanded_ = true;
    const std::weak_ptr<View> weakSelf = weak_from_this();
    Animator::animate(AnimationDuration, [weakSelf] {
        if (auto self = std::static_pointer_cast<ORVMVImageBrowserView>(weakSelf.lock())) {
            self->backgroundView_->setAlpha(BackdropAlpha);
            self->reframeImageView();
        }
    });
}

void ORVMVImageBrowserView::hide() {
    // Cleared before the animation, so that a layout pass during the shrinking keeps the start
    // frame. The photo's alpha ends at 0 and showInView does not raise it again, hence one browser
    // per preview.
    expanded_ = false;
    const std::weak_ptr<View> weakSelf = weak_from_this();
    Animator::animate(
        AnimationDuration,
        [weakSelf] {
            if (auto self = std::static_pointer_cast<ORVMVImageBrowserView>(weakSelf.lock())) {
                self->imageView_->setFrame(self->startFrame_);
                self->imageView_->setAlpha(0);
                self->backgroundView_->setAlpha(0);
            }
        },
        [weakSelf](bool) {
            // Removal waits for the end of the animation and happens whether or not it finished;
            // the local pointer keeps the browser alive through the call.
            if (auto self = weakSelf.lock()) {
                self->removeFromSuperview();
            }
        });
}

void ORVMVImageBrowserView::layoutSubviews() {
    View::layoutSubviews();
    backgroundView_->setFrame(bounds());
    reframeImageView();
}

void ORVMVImageBrowserView::reframeImageView() {
    if (!expanded_) {
        imageView_->setFrame(startFrame_);
        return;
    }
    // The covered view's bounds, in the browser's own coordinates (it was given their size).
    const QSizeF covered = superview() ? superview()->bounds().size() : bounds().size();
    // A covered view of 400 by 800 gives an image frame at (20, 20), 360 by 760.
    imageView_->setFrame(QRectF(QPointF(0, 0), covered).adjusted(ExpandedInset, ExpandedInset, -ExpandedInset, -ExpandedInset));
}
