/*
 * Keeps a tree of rectangles and mirrors it onto graphics items: a setter stores the model value,
 * reports animatable changes to the Animator, then pushes the resulting transform or look to the
 * item. Inserting or removing a view changes the subview list, the item's parent and the stacking
 * order together, and then carries the window pointer down the subtree. A size change resizes the
 * subviews by their masks at once and marks the view; layout rounds later clear the marks from
 * parent to child. Callbacks on the way may edit the tree, so several loops walk a copy of the
 * subview list.
 */
#include "platform/kit/View.h"

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/AnimationRecord.h"
#include "platform/kit/Animator.h"
#include "platform/kit/GestureRecognizer.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/ViewItem.h"
#include "platform/kit/Window.h"

#include <QGraphicsScene>
#include <QPainter>

#include <algorithm>
#include <typeinfo>

namespace orv::platform::kit {
namespace {

// Laying out one view may mark another again, so rounds repeat; this cap turns two views that keep
// marking each other into a warning instead of a hang.
constexpr int MaxLayoutRounds = 10;

// Maps bounds coordinates to the superview's. With bounds (0, 0, 100, 50), anchor (0.5, 0.5),
// centre (200, 100) and no transform, the point (0, 0) becomes (-50, -25) and then (150, 75). With
// a bounds origin of (0, 30) it is (0, 30) that lands there, so the content scrolls up by 30.
QTransform geometryTransform(const QRectF& bounds, QPointF center, QPointF anchor, const QTransform& transform) {
    // QTransform applies the left factor first: the anchor point moves to the origin, the
    // transform acts about it, and the result moves to the centre.
    return QTransform::fromTranslate(-(bounds.x() + anchor.x() * bounds.width()),
               -(bounds.y() + anchor.y() * bounds.height()))
        * transform * QTransform::fromTranslate(center.x(), center.y());
}

// The bounds origin drops out, so scrolling never moves the frame. A 100 by 50 view centred on
// (200, 100) and turned by 90 degrees answers (175, 50, 50, 100).
QRectF frameOf(const QRectF& bounds, QPointF center, QPointF anchor, const QTransform& transform) {
    if (transform.isIdentity()) {
        return QRectF(center.x() - anchor.x() * bounds.width(), center.y() - anchor.y() * bounds.height(),
            bounds.width(), bounds.height());
    }
    return geometryTransform(bounds, center, anchor, transform).mapRect(bounds);
}

void detachItem(QGraphicsItem* item) {
    // An item that loses its parent stays in the scene as a top-level item, so it must also be
    // removed from the scene.
    item->setParentItem(nullptr);
    if (QGraphicsScene* scene = item->scene()) {
        scene->removeItem(item);
    }
}

// The transform from a view's bounds coordinates to its tree's root (window) coordinates.
QTransform toRoot(const View* view) {
    QTransform result;
    // The root's own geometry is left out, because its bounds coordinates are the target. Model
    // values are used, so a running animation does not affect conversions.
    for (const View* v = view; v && v->superview(); v = v->superview()) {
        result = result * geometryTransform(v->bounds(), v->center(), v->anchorPoint(), v->transform());
    }
    return result;
}

// Views that have a mask now.
int maskedViewCount = 0;

} // namespace

// item_ is the first member to be initialised, so ViewItem's constructor receives a view whose
// geometry and look fields have no values yet. The item therefore gets its transform in the body.
View::View() : item_(std::make_unique<ViewItem>(*this)) {
    Q_ASSERT_X(MainQueue::isMainThread(), "View", "views live on the main thread");
    applyItemGeometry();
}

View::~View() {
    if (maskView_) {
        // The mask may have other owners and outlive this view, so its back-pointer must not be
        // left dangling.
        maskView_->maskedView_ = nullptr;
        --maskedViewCount;
    }
    for (auto& record : animations_) {
        if (record) {
            Animator::end(record, false);
        }
    }
    for (auto& recognizer : gestureRecognizers_) {
        // A recogniser can be shared, so it is told that its view is gone even though the list is
        // about to release it.
        recognizer->view_ = nullptr;
        recognizer->didMoveToView(nullptr);
    }
    for (auto& subview : subviews_) {
        subview->superview_ = nullptr;
        // A graphics item deletes its child items when destroyed. Each subview owns its item
        // through a unique_ptr, so without this step the item would be deleted twice.
        detachItem(subview->item_.get());
        subview->setWindowRecursively(nullptr);
    }
    detachItem(item_.get());
}

// Geometry

template <typename T>
void View::changeAnimatable(Property property, T& member, const T& value, T AnimationValue::*field,
    const T& presentation) {
    // The model changes at once; an open animation block moves the presentation to it.
    AnimationValue from;
    // The caller reads the presentation before the model changes, so a change during an animation
    // starts from what is drawn. With alpha on its way from 0 to 1 and drawn at 0.4, setting 0.2
    // gives from 0.4 and to 0.2. The field pointer selects the AnimationValue slot for the type.
    from.*field = presentation;
    member = value;
    AnimationValue to;
    to.*field = member;
    Animator::propertyDidChange(*this, property, from, to);
}

QRectF View::frame() const {
    return frameOf(bounds_, center_, anchorPoint_, transform_);
}

void View::setFrame(const QRectF& frame) {
    if (frame == this->frame()) {
        return;
    }
    // Size and centre as if the transform were the identity.
    const QSizeF size(std::max(0.0, frame.width()), std::max(0.0, frame.height()));
    // The bounds origin is kept, so a scrolled view stays scrolled. A frame that only moves leaves
    // the bounds equal, and setBounds returns without marking layout.
    setBounds(QRectF(bounds_.topLeft(), size));
    // A frame of (10, 20, 100, 50) with the default anchor puts the centre at (60, 45). The
    // clamped size is used, so a negative width counts as 0 here too.
    setCenter(QPointF(frame.x() + anchorPoint_.x() * size.width(), frame.y() + anchorPoint_.y() * size.height()));
}

void View::setBounds(const QRectF& bounds) {
    if (bounds == bounds_) {
        return;
    }
    const QSizeF oldSize = bounds_.size();
    // A graphics scene has to hear of a change to an item's bounding rectangle before it happens,
    // so this precedes the assignment to bounds_.
    item_->willChangeGeometry();
    changeAnimatable(PropertyBounds, bounds_, bounds, &AnimationValue::rect, presentationBounds());
    applyItemGeometry();
    // A new origin alone is a scroll: the item transform above shifts the content, and neither
    // autoresizing nor layout is needed.
    if (bounds_.size() != oldSize) {
        boundsSizeDidChange(oldSize);
    }
}

void View::setCenter(QPointF center) {
    if (center == center_) {
        return;
    }
    changeAnimatable(PropertyCenter, center_, center, &AnimationValue::point, presentationCenter());
    applyItemGeometry();
}

void View::setAnchorPoint(QPointF anchorPoint) {
    if (anchorPoint == anchorPoint_) {
        return;
    }
    // The centre stays put, so the frame moves: a view 100 wide centred at x 200 goes from x 150
    // to x 200 when the anchor's x changes from 0.5 to 0. The change is not animated.
    anchorPoint_ = anchorPoint;
    applyItemGeometry();
}

void View::setTransform(const QTransform& transform) {
    if (transform == transform_) {
        return;
    }
    changeAnimatable(PropertyTransform, transform_, transform, &AnimationValue::transform, presentationTransform());
    applyItemGeometry();
}

// Autoresizing happens immediately and layoutSubviews runs in a later pass, so a frame set by
// layoutSubviews wins over the autoresized one.
void View::boundsSizeDidChange(QSizeF oldSize) {
    if (autoresizesSubviews_) {
        autoresizeSubviews(oldSize, bounds_.size());
    }
    setNeedsLayout();
}

void View::autoresizeSubviews(QSizeF oldSize, QSizeF newSize) {
    // A size change is shared among an axis's flexible components in proportion to their current
    // values, or equally when those are all 0. Nothing is rounded.
    auto resize = [](double start, double length, double oldTotal, double delta, bool flexStart, bool flexLength,
                      bool flexEnd) {
        const double end = oldTotal - start - length;
        double sum = 0;
        int count = 0;
        if (flexStart) { sum += start; ++count; }
        if (flexLength) { sum += length; ++count; }
        if (flexEnd) { sum += end; ++count; }
        if (count == 0 || delta == 0) {
            return std::make_pair(start, length);
        }
        // With start 20, length 60, end 20, a growth of 40 and a flexible length and end, the sum
        // is 80: the length gains 30 and the end gets the remaining 10. The test is on the sum, so
        // a start of -10 and an end of 10 also split equally rather than divide by zero.
        auto share = [&](double value) { return sum != 0 ? delta * value / sum : delta / count; };
        const double newStart = flexStart ? start + share(start) : start;
        const double newLength = flexLength ? length + share(length) : length;
        // The end margin is not returned; it is whatever the new start and length leave over. A
        // shrink larger than the length stops at 0.
        return std::make_pair(newStart, std::max(0.0, newLength));
    };
    const double dw = newSize.width() - oldSize.width();
    const double dh = newSize.height() - oldSize.height();
    for (const auto& subview : std::vector<std::shared_ptr<View>>(subviews_)) {
        const unsigned mask = subview->autoresizingMask_;
        if (mask == ViewAutoresizingNone) {
            continue;
        }
        // This is the model frame, so resizes that follow one another during an animation build on
        // the target positions and not on the drawn ones.
        const QRectF f = subview->frame();
        const auto [x, w] = resize(f.x(), f.width(), oldSize.width(), dw, mask & ViewAutoresizingFlexibleLeftMargin,
            mask & ViewAutoresizingFlexibleWidth, mask & ViewAutoresizingFlexibleRightMargin);
        const auto [y, h] = resize(f.y(), f.height(), oldSize.height(), dh, mask & ViewAutoresizingFlexibleTopMargin,
            mask & ViewAutoresizingFlexibleHeight, mask & ViewAutoresizingFlexibleBottomMargin);
        subview->setFrame(QRectF(x, y, w, h));
    }
}

// Look

void View::setAlpha(double alpha) {
    // Clamping comes before the comparison, so setting 1.5 on a view with alpha 1 changes nothing.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) {
        return;
    }
    changeAnimatable(PropertyAlpha, alpha_, alpha, &AnimationValue::number, presentationAlpha());
    updateItemLook();
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_) {
        return;
    }
    hidden_ = hidden;
    updateItemLook();
    // The hook runs last, when both the model and the item already show the new state.
    hiddenDidChange();
}

void View::setBackgroundColor(std::optional<Color> color) {
    if (color == backgroundColor_) {
        return;
    }
    changeAnimatable(PropertyBackgroundColor, backgroundColor_, color, &AnimationValue::color,
        presentationBackgroundColor());
    updateItemLook();
}

void View::setCornerRadius(double radius) {
    setCornerRadii({radius, radius, radius, radius});
}

void View::setCornerRadii(CornerRadii radii) {
    if (radii == cornerRadii_) {
        return;
    }
    item_->willChangeGeometry();
    cornerRadii_ = radii;
    updateItemLook();
}

void View::setBorderWidth(double width) {
    if (width == borderWidth_) {
        return;
    }
    borderWidth_ = width;
    updateItemLook();
}

void View::setBorderColor(std::optional<Color> color) {
    if (color == borderColor_) {
        return;
    }
    borderColor_ = color;
    updateItemLook();
}

void View::setClipsToBounds(bool clips) {
    if (clips == clipsToBounds_) {
        return;
    }
    clipsToBounds_ = clips;
    // The first flag clips what the item itself paints, the second clips its descendants; both are
    // needed to confine the whole subtree.
    item_->setFlag(QGraphicsItem::ItemClipsToShape, clips);
    item_->setFlag(QGraphicsItem::ItemClipsChildrenToShape, clips);
    if (maskView_) {
        item_->updateMask();
    }
    updateItemLook();
}

void View::setMaskView(std::shared_ptr<View> mask) {
    if (mask == maskView_) {
        return;
    }
    if (maskView_) {
        maskView_->maskedView_ = nullptr;
    }
    if (mask) {
        if (mask->maskedView_) {
            // A view can mask only one view at a time, so the previous one gives it up first. The
            // argument holds a reference, which keeps the mask alive through this and the removal
            // below.
            mask->maskedView_->setMaskView(nullptr);
        }
        mask->removeFromSuperview();
        // This must be set before the mask enters the window below: setWindowRecursively reads it
        // and does not schedule layout for a mask view.
        mask->maskedView_ = this;
    }
    if (maskView_) {
        // The old mask leaves the window while maskView_ still owns it; the assignment below may
        // release it.
        maskView_->setWindowRecursively(nullptr);
        --maskedViewCount;
    }
    maskView_ = std::move(mask);
    if (maskView_) {
        ++maskedViewCount;
        maskView_->setWindowRecursively(window_);
    }
    item_->updateMask();
}

// Geometry, look and display changes all end here, so the count spares them a walk to the root
// when no view is masked. The walk stops at the nearest mask above the changed view.
void View::maskDidChange() {
    // A change anywhere in a mask's tree repaints the view it masks; without masks, nothing to find.
    if (maskedViewCount == 0) {
        return;
    }
    for (const View* v = this; v; v = v->superview_) {
        if (v->maskedView_) {
            v->maskedView_->item_->updateMask();
            return;
        }
    }
}

// Tries to express a mask as a plain outline in this view's bounds coordinates. An empty path
// means that nothing shows through; nullopt means that partial transparency rules out an outline,
// and one such subview makes the whole result nullopt.
std::optional<QPainterPath> View::maskClipPath() const {
    QPainterPath path;
    // Hidden is tested first, so a hidden view with alpha 0.5 gives an empty path and does not
    // spoil the outline of its superview.
    if (hidden_ || alpha_ < 1) {
        return hidden_ ? std::optional<QPainterPath>(path) : std::nullopt;
    }
    if (backgroundColor_) {
        // Alpha 0 adds no area and 255 adds the rounded bounds; a value between, such as 128,
        // cannot be told by an outline.
        const int alpha = backgroundColor_->resolved().alpha();
        if (alpha != 0 && alpha != 255) {
            return std::nullopt;
        }
        if (alpha == 255) {
            path = roundedRectPath(bounds_, cornerRadii_);
        }
    }
    for (const auto& subview : subviews_) {
        auto outline = subview->maskClipPath();
        if (!outline) {
            return std::nullopt;
        }
        // The subview's outline is in its own coordinates. It is mapped with presentation values,
        // so the outline follows a mask that is animating.
        path = path.united(subview->itemTransform().map(*outline));
    }
    // Clipping comes after the union because it has to trim the subviews' outlines as well as the
    // background.
    if (clipsToBounds_) {
        path = path.intersected(roundedRectPath(bounds_, cornerRadii_));
    }
    return path;
}

void View::paintTree(QPainter& painter) const {
    if (hidden_) {
        return;
    }
    painter.save();
    // Opacity multiplies down the tree: a view at 0.5 inside another at 0.5 is painted at 0.25.
    painter.setOpacity(painter.opacity() * presentationAlpha());
    if (clipsToBounds_) {
        // Intersecting keeps the clips of the ancestors in force; replacing the clip would let a
        // subview paint outside them.
        painter.setClipPath(roundedRectPath(presentationBounds(), cornerRadii_), Qt::IntersectClip);
    }
    ViewItem::paintView(painter, *this);
    for (const auto& subview : subviews_) {
        painter.save();
        // The subview's transform is the left factor, so it applies first and the painter's
        // existing transform then takes the result onward.
        painter.setTransform(subview->itemTransform() * painter.transform());
        subview->paintTree(painter);
        painter.restore();
    }
    painter.restore();
}

Color View::tintColor() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->tintColor_) {
            return *v->tintColor_;
        }
    }
    return Color::systemBlue();
}

void View::setTintColor(std::optional<Color> color) {
    if (color == tintColor_) {
        return;
    }
    tintColor_ = color;
    propagateTintChange();
}

void View::propagateTintChange() {
    tintColorDidChange();
    setNeedsDisplay();
    for (const auto& subview : std::vector<std::shared_ptr<View>>(subviews_)) {
        // A subview with a tint of its own resolves to the same colour as before, and so does
        // everything that inherits from it, so that branch is skipped.
        if (!subview->tintColor_) {
            subview->propagateTintChange();
        }
    }
}

void View::setUserInteractionEnabled(bool enabled) {
    userInteractionEnabled_ = enabled;
}

// Reads presentation values, so setters call it after changeAnimatable: the Animator has then had
// its chance to start a record, and an animated change does not jump to the target.
void View::applyItemGeometry() {
    item_->willChangeGeometry();
    item_->setTransform(itemTransform());
    item_->update();
    maskDidChange();
}

void View::updateItemLook() {
    // The presentation alpha is used here for the same reason as in the geometry, while visibility
    // follows the model at once.
    item_->setOpacity(presentationAlpha());
    item_->setVisible(!hidden_);
    item_->update();
    maskDidChange();
}

// Tree

void View::addSubview(std::shared_ptr<View> view) {
    insertAt(std::move(view), static_cast<int>(subviews_.size()));
}

void View::insertSubview(std::shared_ptr<View> view, int index) {
    insertAt(std::move(view), index);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
    if (it == subviews_.end()) {
        // A sibling that is not in the list puts the view on top; insertSubviewBelow puts it at
        // the back instead.
        addSubview(std::move(view));
        return;
    }
    // Moving A above C in [A, B, C] starts with index 3. A sits before C, so taking it out shifts
    // C down and the index becomes 2, giving [B, C, A].
    int index = static_cast<int>(it - subviews_.begin()) + 1;
    if (view && view->superview_ == this && view->isDescendantOf(this)) {
        // Moving within: the index is taken after the view is out of the list.
        const auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own < it) {
            --index;
        }
    }
    insertAt(std::move(view), index);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
    if (it == subviews_.end()) {
        insertAt(std::move(view), 0);
        return;
    }
    // Moving A below C in [A, B, C] starts with index 2, which becomes 1 once A is out, giving [B,
    // A, C].
    int index = static_cast<int>(it - subviews_.begin());
    if (view && view->superview_ == this) {
        const auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own < it) {
            --index;
        }
    }
    insertAt(std::move(view), index);
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) {
        return;
    }
    // This copy of the pointer keeps the view alive while its entry is erased.
    auto moved = *it;
    subviews_.erase(it);
    subviews_.push_back(std::move(moved));
    restack();
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) {
        return;
    }
    auto moved = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), std::move(moved));
    restack();
}

void View::insertAt(std::shared_ptr<View> view, int index) {
    // Refusing a view's own ancestors keeps the tree free of cycles, which would make the walks up
    // through superview_ endless. Null is ignored without a warning.
    if (!view || view.get() == this || isDescendantOf(view.get())) {
        if (view) {
            log(LogLevel::Warning, QStringLiteral("A view cannot become a subview of itself or of its own subview."));
        }
        return;
    }
    // A move within the same superview only reorders: the item parent and the window stay, and no
    // move callbacks run. The index is clamped after the removal, when the list is one shorter.
    if (view->superview_ == this) {
        subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
        index = std::clamp(index, 0, static_cast<int>(subviews_.size()));
        subviews_.insert(subviews_.begin() + index, view);
        restack();
        setNeedsLayout();
        view->setNeedsLayout();
        return;
    }
    view->willMoveToSuperview(this);
    if (view->superview_) {
        // Without notification the view keeps its window pointer, so a move between superviews in
        // one window does not cut its animations short or drop the first responder, and
        // didMoveToSuperview runs once, for the new superview.
        view->detachFromSuperview(false);
    }
    index = std::clamp(index, 0, static_cast<int>(subviews_.size()));
    subviews_.insert(subviews_.begin() + index, view);
    view->superview_ = this;
    view->item_->setParentItem(item_.get());
    restack();
    // The superview and the item parent are already in place, so window callbacks see the view in
    // its new position.
    view->setWindowRecursively(window_);
    didAddSubview(view.get());
    view->didMoveToSuperview();
    // The new superview may resolve to another tint, so a view without its own is told.
    if (!view->tintColor_) {
        view->propagateTintChange();
    }
    setNeedsLayout();
    view->setNeedsLayout();
}

void View::removeFromSuperview() {
    if (!superview_) {
        return;
    }
    // The superview's list may hold the last reference.
    const auto keep = shared_from_this();
    willMoveToSuperview(nullptr);
    detachFromSuperview(true);
}

void View::detachFromSuperview(bool notify) {
    View* old = superview_;
    // The callback runs while the view is still in the list and its superview pointer is still
    // set.
    old->willRemoveSubview(this);
    detachItem(item_.get());
    auto it = std::find_if(old->subviews_.begin(), old->subviews_.end(), [&](const auto& v) { return v.get() == this; });
    // The list may hold the last reference, and members are still used after the erase.
    std::shared_ptr<View> keep;
    if (it != old->subviews_.end()) {
        keep = *it;
        old->subviews_.erase(it);
    }
    old->restack();
    old->setNeedsLayout();
    superview_ = nullptr;
    // When false, the caller must set the new superview and window itself, as insertAt does.
    if (notify) {
        setWindowRecursively(nullptr);
        didMoveToSuperview();
    }
}

void View::restack() {
    // The z value equals the list index, so painting order matches the list and hitTest can find
    // the frontmost view by walking it backwards.
    for (size_t i = 0; i < subviews_.size(); ++i) {
        subviews_[i]->item_->setZValue(static_cast<qreal>(i));
    }
}

void View::setWindowRecursively(Window* window) {
    // An equal pointer ends the recursion, on the understanding that the whole subtree already
    // shares this view's window.
    if (window == window_) {
        return;
    }
    Window* old = window_;
    willMoveToWindow(window);
    if (old && !window) {
        // Leaving the window cuts every running animation short.
        for (auto& record : animations_) {
            if (record) {
                Animator::end(record, false);
            }
        }
        // Each view in the subtree makes this check for itself, so a first responder deep inside a
        // removed branch is cleared too, before that view's window_ changes.
        if (old->firstResponder() == this) {
            old->setFirstResponder(nullptr);
        }
    }
    window_ = window;
    for (const auto& subview : std::vector<std::shared_ptr<View>>(subviews_)) {
        subview->setWindowRecursively(window);
    }
    // A mask lives in its view's window, so it animates there.
    if (maskView_) {
        maskView_->setWindowRecursively(window);
    }
    // Marks made outside a window schedule nothing, so a marked view asks for its pass on entry.
    if (window && needsLayout_ && !maskedView_) {
        window->scheduleLayout();
    }
    didMoveToWindow();
    // A child controller's root view entering an appeared parent's window appears with it; one
    // leaving the window while appeared disappears. Window roots are handled by their window.
    if (ViewController* controller = viewController_) {
        // Only settled states are acted on: a controller that is already in the middle of a
        // transition is left alone and not started a second time.
        ViewController* parent = controller->parentViewController();
        if (window && parent && parent->appearanceState() == ViewController::Appeared
            && controller->appearanceState() == ViewController::Disappeared) {
            controller->beginAppearanceTransition(true, false);
            controller->endAppearanceTransition();
        } else if (!window && controller->appearanceState() == ViewController::Appeared) {
            controller->beginAppearanceTransition(false, false);
            controller->endAppearanceTransition();
        }
    }
}

// A view counts as its own descendant, and a null argument answers false.
bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->superview_) {
        if (v == view) {
            return true;
        }
    }
    return false;
}

View* View::viewWithIdentifier(const QString& identifier) {
    if (identifier_ == identifier) {
        return this;
    }
    for (const auto& subview : subviews_) {
        if (View* found = subview->viewWithIdentifier(identifier)) {
            return found;
        }
    }
    return nullptr;
}

// Layout

void View::setNeedsLayout() {
    // The mark is kept even without a window; setWindowRecursively schedules the pass when the
    // view enters one.
    needsLayout_ = true;
    if (window_) {
        window_->scheduleLayout();
    }
}

void View::layoutIfNeeded() {
    for (int round = 0; round < MaxLayoutRounds; ++round) {
        if (!subtreeNeedsLayout()) {
            return;
        }
        // If a subview's layout marks its superview, this round has already passed the superview,
        // so the loop checks the tree again.
        layoutRound();
    }
    // Checked again because the last permitted round may have settled the layout. The assertion
    // stops debug builds only; other builds go on with the layout as it stands.
    if (subtreeNeedsLayout()) {
        log(LogLevel::Warning, QStringLiteral("Layout did not settle after %1 rounds under %2.")
                                   .arg(MaxLayoutRounds)
                                   .arg(QString::fromLatin1(typeid(*this).name())));
        Q_ASSERT_X(false, "View::layoutIfNeeded", "layout does not converge");
    }
}

int View::layoutRound() {
    // Layout code may release the last outside reference to this view. Locking the weak pointer
    // gives null for a view without a shared owner, where shared_from_this would throw.
    const auto keep = weak_from_this().lock();
    int laidOut = 0;
    if (needsLayout_) {
        // Cleared before the layout runs, so a mark set during it survives for the next round.
        needsLayout_ = false;
        runLayoutSubviews();
        ++laidOut;
    }
    for (const auto& subview : std::vector<std::shared_ptr<View>>(subviews_)) {
        // The loop walks a copy, so a view that an earlier layout moved elsewhere or removed is
        // still in it and must be skipped.
        if (subview->superview_ == this) {
            laidOut += subview->layoutRound();
        }
    }
    return laidOut;
}

bool View::subtreeNeedsLayout() const {
    if (needsLayout_) {
        return true;
    }
    return std::any_of(subviews_.begin(), subviews_.end(), [](const auto& v) { return v->subtreeNeedsLayout(); });
}

void View::runLayoutSubviews() {
    ViewController* controller = viewController_;
    if (controller) {
        controller->viewWillLayoutSubviews();
    }
    layoutSubviews();
    // layoutSubviews may detach or replace the controller, so the saved pointer is compared before
    // it is used again.
    if (controller && viewController_ == controller) {
        controller->viewDidLayoutSubviews();
    }
}

QSizeF View::sizeThatFits(QSizeF) const {
    return bounds_.size();
}

void View::sizeToFit() {
    const QSizeF size = sizeThatFits(bounds_.size());
    const QRectF f = frame();
    // The top left corner is kept, not the centre: with the default anchor, a view at x 10 that
    // shrinks from 100 to 60 wide has its centre move from x 60 to x 40.
    setFrame(QRectF(f.topLeft(), size));
}

// Drawing

void View::setNeedsDisplay() {
    item_->update();
    maskDidChange();
}

QGraphicsObject* View::graphicsItem() const {
    return item_.get();
}

// Hit-testing and coordinates

View* View::hitTest(QPointF point, const Event* event) {
    // The point must lie inside this view before any subview is asked, so by default the part of a
    // subview that sticks out of its superview takes no touches.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01 || !pointInside(point, event)) {
        return nullptr;
    }
    for (const auto& record : animations_) {
        if (record && !record->allowUserInteraction) {
            return nullptr;
        }
    }
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* subview = it->get();
        // Built from the model fields and not from itemTransform, which would follow the drawn
        // position during an animation.
        const QTransform toSubview =
            geometryTransform(subview->bounds_, subview->center_, subview->anchorPoint_, subview->transform_).inverted();
        if (View* hit = subview->hitTest(toSubview.map(point), event)) {
            return hit;
        }
    }
    return this;
}

// The right and bottom edges are excluded: a view with bounds from 0 to 100 takes 0 but not 100,
// so two views side by side do not both claim the shared edge.
bool View::pointInside(QPointF point, const Event*) const {
    return point.x() >= bounds_.left() && point.x() < bounds_.right() && point.y() >= bounds_.top()
        && point.y() < bounds_.bottom();
}

// Goes up to the root and then down into the other view, so both must be in the same tree for the
// result to mean anything. A point (5, 5) in an unscrolled view at (10, 20) of the root becomes
// (15, 25).
QPointF View::convertPoint(QPointF point, const View* to) const {
    QTransform transform = toRoot(this);
    if (to) {
        transform = transform * toRoot(to).inverted();
    }
    return transform.map(point);
}

QPointF View::convertPointFrom(QPointF point, const View* from) const {
    QTransform transform = toRoot(this).inverted();
    if (from) {
        transform = toRoot(from) * transform;
    }
    return transform.map(point);
}

QRectF View::convertRect(const QRectF& rect, const View* to) const {
    QTransform transform = toRoot(this);
    if (to) {
        transform = transform * toRoot(to).inverted();
    }
    // Under a rotation this is the bounding box of the turned rectangle, so converting there and
    // back can give a larger one.
    return transform.mapRect(rect);
}

QRectF View::convertRectFrom(const QRectF& rect, const View* from) const {
    QTransform transform = toRoot(this).inverted();
    if (from) {
        transform = toRoot(from) * transform;
    }
    return transform.mapRect(rect);
}

EdgeInsets View::safeAreaInsets() const {
    if (!window_) {
        return {};
    }
    const Screen& screen = Screen::main();
    EdgeInsets screenInsets = screen.safeAreaInsets();
    // The status bar and the screen's top inset overlap, so the larger counts and they are not
    // added up.
    screenInsets.top = std::max(screenInsets.top, screen.statusBarHeight());
    QRectF safe = screenInsets.inset(window_->bounds());
    // Containers above this view (a navigation bar) narrow the safe rectangle of their children.
    for (const View* v = this; v; v = v->superview_) {
        if (v->viewController_ && v->viewController_->parentViewController()) {
            // The walk goes outwards, so each container narrows the rectangle left by the
            // containers nearer to this view.
            safe = v->viewController_->parentViewController()->safeRectForChild(*v->viewController_, safe);
        }
    }
    const QRectF mine = convertRect(bounds_, nullptr);
    // With a safe top of 44, a view 100 high at y 10 gets 34, one at y 60 gets 0, and one 20 high
    // at y 0 gets 20, its full height. The inner maximum keeps the upper limit from falling below
    // 0, which std::clamp does not allow.
    auto clampTo = [](double value, double limit) { return std::clamp(value, 0.0, std::max(0.0, limit)); };
    return EdgeInsets{clampTo(safe.top() - mine.top(), mine.height()), clampTo(safe.left() - mine.left(), mine.width()),
        clampTo(mine.bottom() - safe.bottom(), mine.height()), clampTo(mine.right() - safe.right(), mine.width())};
}

Responder* View::nextResponder() const {
    // The controller comes before the superview in the responder chain, so it can handle what its
    // root view passes on.
    if (viewController_) {
        return viewController_;
    }
    return superview_;
}

// Gestures

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer || recognizer->view_ == this) {
        return;
    }
    if (View* old = recognizer->view_) {
        // A recogniser belongs to one view at a time. The argument keeps it alive while the old
        // view drops its reference.
        old->removeGestureRecognizer(recognizer.get());
    }
    recognizer->view_ = this;
    gestureRecognizers_.push_back(recognizer);
    recognizer->didMoveToView(this);
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
        [&](const auto& r) { return r.get() == recognizer; });
    if (it == gestureRecognizers_.end()) {
        return;
    }
    // The list may hold the last reference, and the recogniser still has to be told that it left.
    const auto keep = *it;
    gestureRecognizers_.erase(it);
    keep->view_ = nullptr;
    keep->didMoveToView(nullptr);
}

// Animation

void View::removeAllAnimations() {
    for (auto& record : animations_) {
        if (record) {
            Animator::end(record, false);
        }
    }
}

bool View::hasAnimations() const {
    return std::any_of(std::begin(animations_), std::end(animations_), [](const auto& r) { return r != nullptr; });
}

// This getter and the ones below read the running record if there is one and the model otherwise,
// so once a record is gone the drawn value is the model value with nothing to copy back.
QRectF View::presentationBounds() const {
    const auto& record = animations_[PropertyBounds];
    return record ? record->current().rect : bounds_;
}

QPointF View::presentationCenter() const {
    const auto& record = animations_[PropertyCenter];
    return record ? record->current().point : center_;
}

QTransform View::presentationTransform() const {
    const auto& record = animations_[PropertyTransform];
    return record ? record->current().transform : transform_;
}

double View::presentationAlpha() const {
    const auto& record = animations_[PropertyAlpha];
    return record ? record->current().number : alpha_;
}

std::optional<Color> View::presentationBackgroundColor() const {
    const auto& record = animations_[PropertyBackgroundColor];
    return record ? record->current().color : backgroundColor_;
}

QRectF View::presentationFrame() const {
    // The anchor point has no animation record, so its model value is combined with the
    // presentation values.
    return frameOf(presentationBounds(), presentationCenter(), anchorPoint_, presentationTransform());
}

QTransform View::itemTransform() const {
    return geometryTransform(presentationBounds(), presentationCenter(), anchorPoint_, presentationTransform());
}

} // namespace orv::platform::kit
