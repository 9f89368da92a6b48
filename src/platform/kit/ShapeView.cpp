/*
 * Paints a path in two layers: the fill first, then the stroke over it, whole or cut to a range of
 * its length. The setters store their value, with the numeric ones brought into range, and request
 * a redraw; draw reads the stored values later. strokedPart does the cutting and depends on no
 * view state, so it also works on its own. The fill ignores the stroke range.
 */
#include "platform/kit/ShapeView.h"

#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orv::platform::kit {

namespace {

// NaN and both infinities become 0, so an infinite stroke end hides the stroke rather than
// completing it. std::clamp alone would let NaN through.
double fraction(double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

} // namespace

void ShapeView::setPath(const QPainterPath& path) {
    path_ = path;
    setNeedsDisplay();
}

void ShapeView::setStrokeColor(std::optional<Color> color) {
    strokeColor_ = std::move(color);
    setNeedsDisplay();
}

void ShapeView::setFillColor(std::optional<Color> color) {
    fillColor_ = std::move(color);
    setNeedsDisplay();
}

void ShapeView::setLineWidth(double width) {
    lineWidth_ = std::isfinite(width) ? std::max(0.0, width) : 0.0;
    setNeedsDisplay();
}

void ShapeView::setLineCap(Qt::PenCapStyle cap) {
    lineCap_ = cap;
    setNeedsDisplay();
}

void ShapeView::setLineJoin(Qt::PenJoinStyle join) {
    lineJoin_ = join;
    setNeedsDisplay();
}

void ShapeView::setStrokeStart(double value) {
    strokeStart_ = fraction(value);
    setNeedsDisplay();
}

void ShapeView::setStrokeEnd(double value) {
    strokeEnd_ = fraction(value);
    setNeedsDisplay();
}

// Flattens the curves to polylines, sums their length, then walks them again and keeps what
// overlaps the range. For a straight line of length 100 with 0.25 and 0.75, from is 25 and to is
// 75, so the part runs from 25 to 75.
QPainterPath ShapeView::strokedPart(const QPainterPath& path, double start, double end) {
    start = fraction(start);
    end = fraction(end);
    QPainterPath part;
    if (end <= start || path.isEmpty())
        return part;
    const QList<QPolygonF> polygons = path.toSubpathPolygons();
    double total = 0;
    for (const QPolygonF& polygon : polygons) {
        for (int i = 1; i < polygon.size(); ++i)
            total += QLineF(polygon[i - 1], polygon[i]).length();
    }
    if (total <= 0)
        return part;
    const double from = start * total, to = end * total;
    double walked = 0;
    for (const QPolygonF& polygon : polygons) {
        // Reset for each subpath, so the part starts with its own moveTo and no line bridges the
        // gap between subpaths.
        bool open = false;
        for (int i = 1; i < polygon.size(); ++i) {
            const QLineF segment(polygon[i - 1], polygon[i]);
            const double length = segment.length();
            const double a = walked, b = walked + length;
            walked = b;
            // Skipping segments without length also keeps the divisions below from dividing by
            // zero.
            if (b < from || a > to || length <= 0)
                continue;
            const QPointF p0 = segment.pointAt(std::max(0.0, (from - a) / length));
            const QPointF p1 = segment.pointAt(std::min(1.0, (to - a) / length));
            if (!open) {
                part.moveTo(p0);
                open = true;
            }
            part.lineTo(p1);
        }
    }
    return part;
}

void ShapeView::draw(QPainter& painter, const QRectF&) const {
    if (path_.isEmpty())
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (fillColor_)
        painter.fillPath(path_, fillColor_->resolved());
    if (strokeColor_ && lineWidth_ > 0) {
        QPen pen(strokeColor_->resolved(), lineWidth_, Qt::SolidLine, lineCap_, lineJoin_);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The full range draws the path itself and so keeps its true curves; strokedPart would
        // return polylines.
        const bool whole = strokeStart_ <= 0 && strokeEnd_ >= 1;
        painter.drawPath(whole ? path_ : strokedPart(path_, strokeStart_, strokeEnd_));
    }
}

} // namespace orv::platform::kit
