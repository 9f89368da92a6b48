/*
 * Draws a twelve-spoke spinner whose position comes from the clock rather than from a counter.
 * While animating, a display link callback compares the current phase with the last one drawn and
 * requests a redraw only when they differ. Starting registers that callback, and stopping or
 * destruction removes it.
 */
#include "platform/kit/ActivityIndicatorView.h"

#include "platform/core/Clock.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orv::platform::kit {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : style_(style), color_(colorFor(style)) {}

ActivityIndicatorView::~ActivityIndicatorView() {
    if (link_)
        DisplayLink::shared().remove(link_);
}

void ActivityIndicatorView::setup() {
    View::setup();
    setUserInteractionEnabled(false);
    const double side = sideFor(style_);
    setFrame(QRectF(0, 0, side, side));
    // Starts hidden whatever hidesWhenStopped_ says; startAnimating reveals it.
    setHidden(true);
}

double ActivityIndicatorView::sideFor(ActivityIndicatorViewStyle style) {
    return style == ActivityIndicatorViewStyleWhiteLarge || style == ActivityIndicatorViewStyleLarge ? 37 : 20;
}

Color ActivityIndicatorView::colorFor(ActivityIndicatorViewStyle style) {
    switch (style) {
    case ActivityIndicatorViewStyleWhiteLarge:
    case ActivityIndicatorViewStyleWhite: return Color::white();
    case ActivityIndicatorViewStyleGray: return Color(QColor(128, 128, 128));
    case ActivityIndicatorViewStyleMedium:
    case ActivityIndicatorViewStyleLarge: return Color::secondaryLabel();
    }
    return Color::white();
}

// A change of style replaces a color given through setColor. The frame stays as it is, while
// sizeThatFits follows the new style.
void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style) {
    if (style_ == style)
        return;
    style_ = style;
    color_ = colorFor(style);
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(Color color) {
    color_ = std::move(color);
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // Passing false does not reveal a view that is already hidden.
    if (hides && !animating_)
        setHidden(true);
}

// Gives the lit spoke, 0 to 11, at twelve steps a second: 250 ms gives 3 and 1000 ms wraps to 0.
// The floor and the second modulo keep negative times in range, so -1 ms gives 11.
int ActivityIndicatorView::phaseAt(qint64 nowMs) {
    const auto step = qint64(std::floor(double(nowMs) * 12 / 1000));
    return int(((step % 12) + 12) % 12);
}

void ActivityIndicatorView::startAnimating() {
    if (animating_)
        return;
    animating_ = true;
    setHidden(false);
    // A weak pointer keeps the registered callback from extending the view's life; once the view
    // is gone the callback does nothing.
    std::weak_ptr<View> weak = weak_from_this();
    link_ = DisplayLink::shared().add([weak](qint64 nowMs) {
        auto self = std::static_pointer_cast<ActivityIndicatorView>(weak.lock());
        if (self && phaseAt(nowMs) != self->drawnPhase_)
            self->setNeedsDisplay();
    });
    setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_)
        return;
    animating_ = false;
    DisplayLink::shared().remove(link_);
    // Zero marks the link as removed, so the destructor does not remove it again.
    link_ = 0;
    if (hidesWhenStopped_)
        setHidden(true);
    setNeedsDisplay();
}

QSizeF ActivityIndicatorView::sizeThatFits(QSizeF) const {
    const double side = sideFor(style_);
    return {side, side};
}

void ActivityIndicatorView::draw(QPainter& painter, const QRectF& rect) const {
    const int phase = phaseAt(Clock::current().nowMs());
    // Recorded even in this const method because the display link callback needs it to tell
    // whether the picture is out of date.
    const_cast<ActivityIndicatorView*>(this)->drawnPhase_ = phase;
    const double radius = std::min(rect.width(), rect.height()) / 2;
    if (radius <= 0)
        return;
    const double width = std::max(1.0, radius * 0.18);
    const QColor base = color_.resolved();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(rect.center());
    for (int spoke = 0; spoke < 12; ++spoke) {
        // The lit spoke is opaque; those behind it fade over a full turn.
        const int age = ((phase - spoke) % 12 + 12) % 12;
        QColor color = base;
        // Opacity falls with age from the full base alpha at 0 to about 22% of it at 11.
        color.setAlphaF(float(base.alphaF() * (1.0 - age / 12.0 * 0.85)));
        QPen pen(color, width, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Subtracting a quarter turn puts spoke 0 at the top; since y grows downwards, later
        // spokes follow clockwise.
        const double angle = spoke * std::numbers::pi / 6 - std::numbers::pi / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // The outer end stops half a pen width short so the round cap stays within the radius: for
        // a side of 20 the line runs from 4.5 to 9.1 and the cap reaches 10.
        painter.drawLine(direction * (radius * 0.45), direction * (radius - width / 2));
    }
}

} // namespace orv::platform::kit
