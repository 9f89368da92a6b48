#pragma once

#include "platform/kit/View.h"

#include <vector>

namespace orv::platform::kit {

struct MapCoordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const MapCoordinate&) const = default;
};

//! Stands in for a map: a pale grid spaced by the region's span, a pin at each pin's projected
//! point, and the region's centre written in the C locale to six decimals. No tiles and no
//! network. The interaction switches are recorded only.
class StaticMapView : public View {
public:
    void setup() override;

    void setRegion(MapCoordinate center, double latitudeSpan, double longitudeSpan, bool animated = false);
    MapCoordinate center() const { return center_; }
    double latitudeSpan() const { return latitudeSpan_; }
    double longitudeSpan() const { return longitudeSpan_; }
    void addPin(MapCoordinate coordinate);
    void removeAllPins();
    const std::vector<MapCoordinate>& pins() const { return pins_; }

    bool isZoomEnabled() const { return zoomEnabled_; }
    void setZoomEnabled(bool enabled) { zoomEnabled_ = enabled; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool isRotateEnabled() const { return rotateEnabled_; }
    void setRotateEnabled(bool enabled) { rotateEnabled_ = enabled; }
    bool isPitchEnabled() const { return pitchEnabled_; }
    void setPitchEnabled(bool enabled) { pitchEnabled_ = enabled; }

    //! Where a coordinate falls in the bounds for the current region.
    QPointF project(MapCoordinate coordinate) const;
    //! "52.520008, 13.404954": the C locale, six decimals.
    static QString coordinateText(MapCoordinate coordinate);

    void draw(QPainter& painter, const QRectF& rect) const override;

private:
    MapCoordinate center_;
    double latitudeSpan_ = 0.01;
    double longitudeSpan_ = 0.01;
    std::vector<MapCoordinate> pins_;
    bool zoomEnabled_ = true;
    bool scrollEnabled_ = true;
    bool rotateEnabled_ = true;
    bool pitchEnabled_ = true;
};

} // namespace orv::platform::kit
