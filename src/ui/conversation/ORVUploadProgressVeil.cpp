/*
 * Builds a white overlay whose gradient mask decides where it shows, and slides that mask to
 * follow an upload. Progress notices of the watched row reach the handler given to watch(), and
 * moveEdge places the edge; the position itself is computed by the caller.
 */
#include "ui/conversation/ORVUploadProgressVeil.h"

#include "foundation/ORVHelpers.h"
#include "platform/kit/Animator.h"
#include "platform/kit/GradientView.h"
#include "platform/kit/Make.h"

using namespace orv::platform::kit;

ORVUploadProgressVeil::ORVUploadProgressVeil() {
    overlay_ = make<View>();
    overlay_->setBackgroundColor(Color::white());
    overlay_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    mask_ = make<GradientView>();
    mask_->setStartPoint(QPointF(0, 0.5));
    mask_->setEndPoint(QPointF(1, 0.5));
    mask_->setColors({Color(QColor(0, 0, 0, 0)), Color(QColor(0, 0, 0, 128)), Color(QColor(0, 0, 0, 128))});
    mask_->setLocations({0, 0.12, 1.0});
    // With the anchor at the top left, setCenter at (x, 0) puts the left edge at x; on a mask 200
    // points wide the fade then ends 24 points further right.
    mask_->setAnchorPoint(QPointF(0, 0));
    overlay_->setMaskView(mask_);
}

ORVUploadProgressVeil::~ORVUploadProgressVeil() = default;

void ORVUploadProgressVeil::watch(const ORVMVMessage* row, std::function<void()> handler) {
    // Ends the old watch before the checks, so a null row or an empty handler leaves nothing
    // watched.
    stopWatching();
    if (!row || !handler) {
        return;
    }
    token_ = orv::platform::NotificationCenter::defaultCenter().addObserver(ORVFileUploadMessageProgressDidChangeNotification,
        row, [handler = std::move(handler)](const orv::platform::Notification&) { handler(); });
}

void ORVUploadProgressVeil::stopWatching() {
    token_.reset();
}

void ORVUploadProgressVeil::moveEdge(double x, bool animated) {
    if (!animated) {
        mask_->setCenter(QPointF(x, 0));
        return;
    }
    // The block may run after the veil is gone, so it holds the mask weakly.
    const std::weak_ptr<GradientView> weakMask = mask_;
    ORVEnsureMainThread([weakMask, x] {
        Animator::animate(AnimationDuration, [weakMask, x] {
            if (auto mask = weakMask.lock()) {
                mask->setCenter(QPointF(x, 0));
            }
        });
    });
}
