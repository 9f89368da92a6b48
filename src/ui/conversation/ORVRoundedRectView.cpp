#include "ui/conversation/ORVRoundedRectView.h"

#include "platform/kit/Make.h"

using namespace orv::platform::kit;

void ORVRoundedRectView::setup() {
    View::setup();
    straightCornerView_ = make<View>();
    straightCornerView_->setCornerRadius(PatchCornerRadius);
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
}

QRectF ORVRoundedRectView::patchFrame(qint64 flatCorners, QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    const double r = CornerRadius;
    const bool topLeft = flatCorners & ORVFlatCornerTopLeft;
    const bool bottomLeft = flatCorners & ORVFlatCornerBottomLeft;
    const bool topRight = flatCorners & ORVFlatCornerTopRight;
    const bool bottomRight = flatCorners & ORVFlatCornerBottomRight;
    if (topLeft && bottomLeft && topRight && bottomRight) {
        return QRectF(0, 0, w, h);
    }
    if (topLeft && bottomLeft) {
        return QRectF(0, 0, r, h);
    }
    if (topLeft || bottomLeft) {
        return QRectF(0, topLeft ? 0 : h - r, r, r);
    }
    if (topRight && bottomRight) {
        return QRectF(w - r, 0, r, h);
    }
    if (topRight || bottomRight) {
        return QRectF(w - r, topRight ? 0 : h - r, r, r);
    }
    return QRectF();
}
