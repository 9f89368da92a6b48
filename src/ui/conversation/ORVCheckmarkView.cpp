/*
 * Draws a check mark as one stroked, unfilled path inside the largest circle that fits the bounds
 * less a margin of 1. setup() builds the shape view with its fixed look, and each layout works out
 * the three points again and hands over a new path, so setup() has to run first.
 */
#include "ui/conversation/ORVCheckmarkView.h"

#include "platform/kit/Animator.h"
#include "platform/kit/Make.h"
#include "platform/kit/ShapeView.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace orv::platform::kit;

void ORVCheckmarkView::setup() {
    View::setup();
    checkmark_ = make<ShapeView>();
    checkmark_->setLineJoin(Qt::RoundJoin);
    checkmark_->setLineCap(Qt::RoundCap);
    checkmark_->setLineWidth(2);
    checkmark_->setFillColor(std::nullopt);
    checkmark_->setStrokeColor(Color::white());
    checkmark_->setStrokeStart(0.3);
    checkmark_->setStrokeEnd(0.85);
    addSubview(checkmark_);
}

void ORVCheckmarkView::layoutSubviews() {
    View::layoutSubviews();
    const double width = bounds().width();
    const double height = bounds().height();
    // For bounds of 24 by 24, r is 11 and the centre is (12, 12), so the mark bends at (10.9,
    // 16.4).
    const double r = std::min(width, height) / 2 - 1;
    const double cx = r + (width - 2 * r) / 2;
    const double cy = r + (height - 2 * r) / 2;
    const double shortArm = 32 * std::numbers::pi / 180;
    const double longArm = 40 * std::numbers::pi / 180;
    const QPointF start(cx - r * std::cos(shortArm), cy - r * std::sin(shortArm));
    checkmarkMidPoint_ = QPointF(cx - 0.1 * r, cy + 0.4 * r);
    const QPointF end(cx + r * std::cos(longArm), cy - r * std::sin(longArm));
    QPainterPath path(start);
    path.lineTo(checkmarkMidPoint_);
    path.lineTo(end);
    // A layout that happens inside an animation must not make the mark slide or morph into its new
    // shape.
    Animator::performWithoutAnimation([&] {
        checkmark_->setFrame(QRectF(QPointF(0, 0), bounds().size()));
        checkmark_->setPath(path);
    });
}
