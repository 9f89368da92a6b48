/*
 * Places the visible arranged views one after another along an axis and reports the size they
 * would need. Both jobs take their views from visibleViews, so a hidden view costs neither room
 * nor spacing. The order lives in arranged_, which is kept beside the subviews added through
 * addSubview. Changes only request a layout; the frames are set in layoutSubviews.
 */
#include "platform/kit/StackView.h"

#include <algorithm>

namespace orv::platform::kit {

void StackView::setAxis(LayoutAxis axis) {
    axis_ = axis;
    setNeedsLayout();
}

void StackView::setAlignment(StackViewAlignment alignment) {
    alignment_ = alignment;
    setNeedsLayout();
}

void StackView::setSpacing(double spacing) {
    spacing_ = spacing;
    setNeedsLayout();
}

void StackView::addArrangedSubview(std::shared_ptr<View> view) {
    if (!view) {
        return;
    }
    // Dropping an earlier entry first keeps a view in the list once: adding it again moves it to
    // the end.
    removeArrangedSubview(view.get());
    arranged_.push_back(view);
    addSubview(std::move(view));
    setNeedsLayout();
}

// Takes the view out of the arrangement only. It is not removed as a subview here, and later
// layouts leave its frame alone.
void StackView::removeArrangedSubview(const View* view) {
    std::erase_if(arranged_, [view](const std::shared_ptr<View>& v) { return v.get() == view; });
    setNeedsLayout();
}

std::vector<View*> StackView::visibleViews() const {
    std::vector<View*> views;
    for (const auto& view : arranged_) {
        if (!view->isHidden()) {
            views.push_back(view.get());
        }
    }
    return views;
}

QSizeF StackView::sizeThatFits(QSizeF size) const {
    const bool vertical = axis_ == LayoutAxisVertical;
    double along = 0;
    double across = 0;
    const auto views = visibleViews();
    for (View* view : views) {
        const QSizeF natural = view->sizeThatFits(size);
        along += vertical ? natural.height() : natural.width();
        across = std::max(across, vertical ? natural.width() : natural.height());
    }
    // Three views of height 20 with spacing 5 need 60 + 2 * 5 = 70. The check also keeps the
    // unsigned size() - 1 from wrapping around when no view is visible.
    if (views.size() > 1) {
        along += spacing_ * double(views.size() - 1);
    }
    return vertical ? QSizeF(across, along) : QSizeF(along, across);
}

void StackView::layoutSubviews() {
    const bool vertical = axis_ == LayoutAxisVertical;
    const QSizeF available = bounds().size();
    const double acrossSpace = vertical ? available.width() : available.height();
    const double alongSpace = vertical ? available.height() : available.width();
    double position = 0;
    for (View* view : visibleViews()) {
        QSizeF natural = view->sizeThatFits(available);
        // With 100 along the axis, spacing 10 and views of 60, the first gets 60, the second
        // starts at 70 and is cut to 30, and a third gets length 0 at 100.
        double length = std::max(0.0, std::min(vertical ? natural.height() : natural.width(), alongSpace - position));
        double thickness = vertical ? natural.width() : natural.height();
        double offset = 0;
        switch (alignment_) {
        case StackViewAlignmentFill:
            // Fill disregards the natural thickness; the other alignments use it, capped at the
            // space across.
            thickness = acrossSpace;
            break;
        case StackViewAlignmentLeading:
            thickness = std::min(thickness, acrossSpace);
            break;
        case StackViewAlignmentCenter:
            thickness = std::min(thickness, acrossSpace);
            offset = (acrossSpace - thickness) / 2;
            break;
        case StackViewAlignmentTrailing:
            thickness = std::min(thickness, acrossSpace);
            offset = acrossSpace - thickness;
            break;
        }
        const QRectF frame = vertical ? QRectF(offset, position, thickness, length) : QRectF(position, offset, length, thickness);
        if (view->frame() != frame) {
            view->setFrame(frame);
        }
        position = std::min(alongSpace, position + length + spacing_);
    }
}

} // namespace orv::platform::kit
