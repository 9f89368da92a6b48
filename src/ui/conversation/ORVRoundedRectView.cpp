/*
 * Draws a bubble background whose outline has one radius per corner, and keeps a hidden patch view
 * in step with the corners that are squared. A change of flags or a layout pass leads to
 * layoutFlatCorners, where the flags are reduced by squaredCorners for both the patch frame and
 * the outline radii, so the two agree. setup() has to run first, since the other members use the
 * patch without a check.
 */
#include "ui/conversation/ORVRoundedRectView.h"

#include "platform/kit/Make.h"

using namespace orv::platform::kit;

void ORVRoundedRectView::setup() {
    View::setup();
    straightCornerView_ = make<View>();
    straightCornerView_->setCornerRadius(PatchCornerRadius);
    // The view draws the squared corners in its own outline; a patch painted over it would
    // leave seams where its edges meet the 14-point curves, and darken a translucent bubble.
    straightCornerView_->setHidden(true);
    addSubview(straightCornerView_);
    setCornerRadius(CornerRadius);
}

void ORVRoundedRectView::setFlatCorners(qint64 flatCorners) {
    if (flatCorners == flatCorners_) {
        return;
    }
    flatCorners_ = flatCorners;
    layoutFlatCorners();
}

void ORVRoundedRectView::setBackgroundColor(std::optional<Color> color) {
    View::setBackgroundColor(color);
    straightCornerView_->setBackgroundColor(color);
}

void ORVRoundedRectView::layoutSubviews() {
    View::layoutSubviews();
    layoutFlatCorners();
}

void ORVRoundedRectView::layoutFlatCorners() {
    straightCornerView_->setFrame(patchFrame(flatCorners_, bounds().size()));
    setCornerRadii(cornerRadiiFor(flatCorners_));
}

// Reduces the flags to a set that one patch can cover. Top left with top right (4 | 2 = 6) is not
// all four corners, so 4 alone is returned and the top right stays round; ORVFlatCornerNone (1)
// matches neither mask and gives 0.
qint64 ORVRoundedRectView::squaredCorners(qint64 flatCorners) {
    const qint64 left = flatCorners & (ORVFlatCornerTopLeft | ORVFlatCornerBottomLeft);
    const qint64 right = flatCorners & (ORVFlatCornerTopRight | ORVFlatCornerBottomRight);
    if (left && right && (left | right) == AllCorners) {
        return AllCorners;
    }
    // Left and right together without all four: only the left side counts.
    return left ? left : right;
}

CornerRadii ORVRoundedRectView::cornerRadiiFor(qint64 flatCorners) {
    const qint64 squared = squaredCorners(flatCorners);
    const auto radius = [squared](ORVFlatCorners corner) {
        return squared & corner ? PatchCornerRadius : CornerRadius;
    };
    return CornerRadii{radius(ORVFlatCornerTopLeft), radius(ORVFlatCornerTopRight), radius(ORVFlatCornerBottomRight),
        radius(ORVFlatCornerBottomLeft)};
}

QRectF ORVRoundedRectView::patchFrame(qint64 flatCorners, QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    const double r = CornerRadius;
    const qint64 squared = squaredCorners(flatCorners);
    const bool top = squared & (ORVFlatCornerTopLeft | ORVFlatCornerTopRight);
    const bool bottom = squared & (ORVFlatCornerBottomLeft | ORVFlatCornerBottomRight);
    if (squared == AllCorners) {
        return QRectF(0, 0, w, h);
    }
    if (!squared) {
        return QRectF();
    }
    const double x = squared & (ORVFlatCornerTopLeft | ORVFlatCornerBottomLeft) ? 0 : w - r;
    if (top && bottom) {
        return QRectF(x, 0, r, h);
    }
    // A lone corner: flag 16 in a size of 100 by 40 gives a 14-point square at (86, 26).
    return QRectF(x, top ? 0 : h - r, r, r);
}
