/*
 * Paints a linear gradient across the rectangle it is given. The setters store colours, stops and
 * end points and ask for a redraw when the value differs. Nothing is cached: each draw rebuilds
 * the gradient from those fields.
 */
#include "platform/kit/GradientView.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace orv::platform::kit {

void GradientView::setColors(std::vector<Color> colors) {
    if (colors == colors_) {
        return;
    }
    colors_ = std::move(colors);
    setNeedsDisplay();
}

void GradientView::setLocations(std::vector<double> locations) {
    if (locations == locations_) {
        return;
    }
    locations_ = std::move(locations);
    setNeedsDisplay();
}

void GradientView::setStartPoint(QPointF point) {
    if (point == startPoint_) {
        return;
    }
    startPoint_ = point;
    setNeedsDisplay();
}

void GradientView::setEndPoint(QPointF point) {
    if (point == endPoint_) {
        return;
    }
    endPoint_ = point;
    setNeedsDisplay();
}

void GradientView::draw(QPainter& painter, const QRectF& rect) const {
    if (colors_.empty()) {
        return;
    }
    // Scales unit coordinates into the rect: in a 200 by 100 rect at the origin, (0.5, 1) becomes
    // (100, 100).
    const auto at = [&rect](QPointF unit) {
        return QPointF(rect.x() + unit.x() * rect.width(), rect.y() + unit.y() * rect.height());
    };
    QLinearGradient gradient(at(startPoint_), at(endPoint_));
    const size_t count = colors_.size();
    // Three colours with the single location 0.2 get stops at 0.2, 0.5 and 1. A lone colour takes
    // 0, which avoids dividing by zero.
    for (size_t i = 0; i < count; ++i) {
        // Locations beyond the colours' count are ignored; missing ones spread evenly.
        const double location = i < locations_.size() ? locations_[i]
            : count == 1                                ? 0.0
                                                        : static_cast<double>(i) / static_cast<double>(count - 1);
        gradient.setColorAt(std::clamp(location, 0.0, 1.0), colors_[i].resolved());
    }
    gradient.setSpread(QGradient::PadSpread);
    painter.fillRect(rect, gradient);
}

} // namespace orv::platform::kit
