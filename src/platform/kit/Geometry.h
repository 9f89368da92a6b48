#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace orv::platform::kit {

//! Insets of a rectangle's four edges, in points.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    bool operator==(const EdgeInsets&) const = default;

    //! The rectangle shrunk by the insets (a negative inset grows it).
    QRectF inset(const QRectF& rect) const {
        return rect.adjusted(left, top, -right, -bottom);
    }
    double horizontal() const { return left + right; }
    double vertical() const { return top + bottom; }
};

//! Per-corner radii of a rounded rectangle.
struct CornerRadii {
    double topLeft = 0;
    double topRight = 0;
    double bottomRight = 0;
    double bottomLeft = 0;

    bool operator==(const CornerRadii&) const = default;
    bool isZero() const { return topLeft <= 0 && topRight <= 0 && bottomRight <= 0 && bottomLeft <= 0; }
};

} // namespace orv::platform::kit

class QPainterPath;

namespace orv::platform::kit {

//! A rectangle with per-corner radii, each clamped to half the shorter side.
QPainterPath roundedRectPath(const QRectF& rect, const CornerRadii& radii);

} // namespace orv::platform::kit
