/*
 * Draws a grid, pins and a caption for a region given as a centre and two spans in degrees. The
 * setters store the region and pins and request a redraw. Grid lines and pins both pass through
 * project, so they move together when the region changes.
 */
#include "platform/kit/StaticMapView.h"

#include "platform/kit/Font.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orv::platform::kit {

namespace {

// Zero, negative and non-finite spans become 0.01, so project and the grid steps, which divide by
// values derived from the span, get a positive one.
double saneSpan(double span) {
    return std::isfinite(span) && span > 0 ? span : 0.01;
}

} // namespace

void StaticMapView::setup() {
    View::setup();
    setBackgroundColor(Color(QColor(236, 238, 230)));
}

// A centre with a non-finite part is ignored and the old one stays, while the spans are still
// applied. The last argument has no effect: the region changes at once.
void StaticMapView::setRegion(MapCoordinate center, double latitudeSpan, double longitudeSpan, bool) {
    if (std::isfinite(center.latitude) && std::isfinite(center.longitude))
        center_ = center;
    latitudeSpan_ = saneSpan(latitudeSpan);
    longitudeSpan_ = saneSpan(longitudeSpan);
    setNeedsDisplay();
}

void StaticMapView::addPin(MapCoordinate coordinate) {
    pins_.push_back(coordinate);
    setNeedsDisplay();
}

void StaticMapView::removeAllPins() {
    pins_.clear();
    setNeedsDisplay();
}

// A linear mapping with the centre in the middle of the bounds. With a longitude span of 0.02 and
// a width of 200, a point 0.005 further east lands 50 to the right. Latitude is subtracted the
// other way round because y grows downwards. Coordinates outside the region are not clamped.
QPointF StaticMapView::project(MapCoordinate coordinate) const {
    const QRectF b = bounds();
    const double x = (coordinate.longitude - center_.longitude) / longitudeSpan_;
    const double y = (center_.latitude - coordinate.latitude) / latitudeSpan_;
    return {b.center().x() + x * b.width(), b.center().y() + y * b.height()};
}

QString StaticMapView::coordinateText(MapCoordinate coordinate) {
    // QString::number always uses the C locale, whatever the default locale is.
    return QString::number(coordinate.latitude, 'f', 6) + QStringLiteral(", ")
        + QString::number(coordinate.longitude, 'f', 6);
}

void StaticMapView::draw(QPainter& painter, const QRectF& rect) const {
    if (rect.isEmpty())
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A grid line every tenth of the span, anchored to whole multiples so it moves with the region.
    painter.setPen(QPen(QColor(214, 218, 205), 1));
    const double latStep = latitudeSpan_ / 10, lonStep = longitudeSpan_ / 10;
    const double west = center_.longitude - longitudeSpan_ / 2, north = center_.latitude + latitudeSpan_ / 2;
    // Counted by index, so a span far below the coordinates' precision cannot loop.
    const double firstLon = std::ceil(west / lonStep);
    // For centre 13.404 and span 0.1, west is 13.354 and the step 0.01, so the first index is 1336
    // and the first line lies at 13.36.
    for (int i = 0; i <= 10; ++i) {
        const double x = project({center_.latitude, (firstLon + i) * lonStep}).x();
        painter.drawLine(QPointF(x, rect.top()), QPointF(x, rect.bottom()));
    }
    // Latitude lines count down from the first multiple at or below the northern edge.
    const double firstLat = std::floor(north / latStep);
    for (int i = 0; i <= 10; ++i) {
        const double y = project({(firstLat - i) * latStep, center_.longitude}).y();
        painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
    }
    for (const MapCoordinate& pin : pins_) {
        const QPointF tip = project(pin);
        QPainterPath marker;
        marker.moveTo(tip);
        marker.cubicTo(tip + QPointF(-9, -12), tip + QPointF(-9, -24), tip + QPointF(0, -24));
        marker.cubicTo(tip + QPointF(9, -24), tip + QPointF(9, -12), tip);
        painter.fillPath(marker, QColor(220, 60, 50));
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(tip + QPointF(0, -17), 3.5, 3.5);
    }
    // A drawn pin leaves the painter without a pen, so the caption needs its own.
    painter.setPen(QColor(90, 90, 90));
    painter.setFont(Font::system(10).qfont());
    painter.drawText(rect.adjusted(6, 0, -6, -4), Qt::AlignLeft | Qt::AlignBottom, coordinateText(center_));
}

} // namespace orv::platform::kit
