/*
 * Draws three bouncing dots whose heights are computed from the clock at each paint, so no
 * position is stored between frames. While animating, a DisplayLink callback requests a repaint
 * per frame; stopping or destroying the view removes it.
 */
#include "platform/kit/DotsActivityIndicatorView.h"

#include "platform/core/Clock.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace orv::platform::kit {
namespace {

// The part of a cycle a dot spends in the air; it rests for the rest.
constexpr double AirShare = 0.4;

} // namespace

DotsActivityIndicatorView::~DotsActivityIndicatorView() {
    // Zero means not registered, since DisplayLink ids start at 1.
    if (link_) {
        DisplayLink::shared().remove(link_);
    }
}

void DotsActivityIndicatorView::setup() {
    View::setup();
    setUserInteractionEnabled(false);
    setFrame(QRectF(0, 0, Side, Side));
    startAnimating();
}

void DotsActivityIndicatorView::setColor(Color color) {
    color_ = std::move(color);
    setNeedsDisplay();
}

void DotsActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // Only hides: turning the option off does not bring back a view that is already hidden.
    if (hides && !animating_) {
        setHidden(true);
    }
}

double DotsActivityIndicatorView::liftAt(int dot, qint64 nowMs) {
    // The second modulo brings negative times into the cycle: dot 2 at 100 ms gives 100 - 320 =
    // -220, which becomes 1180.
    const qint64 local = ((nowMs - dot * StaggerMs) % CycleMs + CycleMs) % CycleMs;
    const double share = double(local) / double(CycleMs);
    // Half a sine wave over the first 560 ms of the cycle: dot 0 is at the top at 280 ms and rests
    // from 560 ms on.
    return share < AirShare ? std::sin(std::numbers::pi * share / AirShare) : 0.0;
}

void DotsActivityIndicatorView::startAnimating() {
    if (animating_) {
        return;
    }
    animating_ = true;
    setHidden(false);
    std::weak_ptr<View> weak = weak_from_this();
    // The weak pointer lets the view be destroyed while registered. A hidden view skips the
    // repaint but stays registered, so frames keep running until stopAnimating().
    link_ = DisplayLink::shared().add([weak](qint64) {
        if (auto self = weak.lock(); self && !self->isHidden()) {
            self->setNeedsDisplay();
        }
    });
    setNeedsDisplay();
}

void DotsActivityIndicatorView::stopAnimating() {
    if (!animating_) {
        return;
    }
    animating_ = false;
    DisplayLink::shared().remove(link_);
    link_ = 0;
    if (hidesWhenStopped_) {
        setHidden(true);
    }
    setNeedsDisplay();
}

QSizeF DotsActivityIndicatorView::sizeThatFits(QSizeF) const {
    return {Side, Side};
}

void DotsActivityIndicatorView::draw(QPainter& painter, const QRectF& rect) const {
    // Three dots across the square, each a ninth of it wide with a dot's width between them;
    // a lift raises a dot by two of its widths.
    const double unit = std::min(rect.width(), rect.height()) / 9;
    if (unit <= 0) {
        return;
    }
    const qint64 now = Clock::current().nowMs();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_.resolved());
    // The row is five units wide, three dots and two gaps, so it starts 2.5 units left of the
    // centre.
    const double left = rect.center().x() - 2.5 * unit;
    for (int dot = 0; dot < 3; ++dot) {
        const double lift = animating_ ? liftAt(dot, now) : 0;
        // In a 36-point square the unit is 4: the centres lie at x 10, 18 and 26, and y goes from
        // 22 at rest to 14 at full lift.
        const QPointF centre(left + unit / 2 + dot * 2 * unit, rect.center().y() + unit - lift * 2 * unit);
        painter.drawEllipse(centre, unit / 2, unit / 2);
    }
}

} // namespace orv::platform::kit
