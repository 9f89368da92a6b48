#pragma once

#include "platform/kit/Geometry.h"
#include "platform/kit/View.h"
#include "platform/kit/WheelScrollable.h"

#include <QPointF>
#include <QSizeF>

#include <memory>

namespace orv::platform::kit {

class PanGestureRecognizer;
class ScrollView;

//! What a scroll view tells its owner. Every method has an empty default.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void didScroll(ScrollView&) {}
    virtual void willBeginDragging(ScrollView&) {}
    //! On release: the velocity in points per millisecond (positive when the offset grows) and
    //! the offset where the view would come to rest, which the delegate may change.
    virtual void willEndDragging(ScrollView&, QPointF /*velocityPtPerMs*/, QPointF& /*targetOffset*/) {}
    virtual void didEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void didEndDecelerating(ScrollView&) {}
};

//! A view whose bounds origin is a scroll offset over a content size, moved by drags, the wheel
//! and code. It clips and bounces, and never adjusts its insets by itself.
//!
//! The offset ranges from (−left, −top) to the content size plus the right and bottom insets
//! minus the bounds size, never below the minimum. A new content size or new insets never move
//! it; setContentOffset does not clamp (code may place it anywhere), while drags, the wheel,
//! deceleration and scrollRectToVisible stay within the range (drags rubber-band beyond it).
//! Its own animations and deceleration move the model offset frame by frame and tell didScroll;
//! a change made inside an Animator block animates the presentation instead. Under
//! Animator::setInstant they jump to their end. Main thread only.
class ScrollView : public View, public WheelScrollable {
public:
    ScrollView();
    ~ScrollView() override;
    void setup() override;

    QPointF contentOffset() const { return bounds().topLeft(); }
    void setContentOffset(QPointF offset, bool animated = false);
    QSizeF contentSize() const { return contentSize_; }
    void setContentSize(QSizeF size);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets insets);
    //! Recorded only: no indicators are drawn.
    EdgeInsets scrollIndicatorInsets() const { return scrollIndicatorInsets_; }
    void setScrollIndicatorInsets(EdgeInsets insets) { scrollIndicatorInsets_ = insets; }

    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool bounces) { alwaysBounceVertical_ = bounces; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool bounces) { alwaysBounceHorizontal_ = bounces; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    //! Per millisecond: 0.998 normally, 0.99 fast.
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double rate);

    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    QPointF minimumContentOffset() const;
    QPointF maximumContentOffset() const;
    QPointF clampedOffset(QPointF offset) const;
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;

    //! Moves the least distance that shows the rectangle (bounds coordinates) within the
    //! visible area (the bounds less the insets); one taller or wider than that area is aligned
    //! by its top or left edge.
    void scrollRectToVisible(const QRectF& rect, bool animated);

    PanGestureRecognizer* panGestureRecognizer() const { return pan_.get(); }

    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return delegate_.lock(); }

    bool scrollByWheel(QPointF delta) override;

    //! Stops an animated scroll or a deceleration where it is.
    void stopScrolling();

protected:
    //! Called after every change of the offset, before didScroll.
    virtual void contentOffsetDidChange() {}

private:
    void handlePan();
    bool acceptsDrag(QPointF movement) const;
    void moveOffset(QPointF offset);
    void runMotion(QPointF target, double duration, bool deceleration);
    void endMotion(bool finished);

    std::shared_ptr<PanGestureRecognizer> pan_;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    QSizeF contentSize_;
    EdgeInsets contentInset_;
    EdgeInsets scrollIndicatorInsets_;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool scrollEnabled_ = true;
    double decelerationRate_ = 0.998;
    bool dragging_ = false;
    bool decelerating_ = false;
    QPointF dragStartOffset_;

    struct Motion;
    std::shared_ptr<Motion> motion_;
};

} // namespace orv::platform::kit
