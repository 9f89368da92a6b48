#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/View.h"

#include <QPointF>

#include <vector>

namespace orv::platform::kit {

//! A linear gradient over the bounds, between two points in unit coordinates of the bounds
//! ((0, 0) top left, (1, 1) bottom right). Without locations the colours are spread evenly.
//! Used as a mask view, the gradient's alpha fades what it masks.
class GradientView : public View {
public:
    const std::vector<Color>& colors() const { return colors_; }
    void setColors(std::vector<Color> colors);
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> locations);
    QPointF startPoint() const { return startPoint_; }
    void setStartPoint(QPointF point);
    QPointF endPoint() const { return endPoint_; }
    void setEndPoint(QPointF point);

    void draw(QPainter& painter, const QRectF& rect) const override;
    std::optional<QPainterPath> maskClipPath() const override { return std::nullopt; }

private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
    QPointF startPoint_{0.5, 0};
    QPointF endPoint_{0.5, 1};
};

} // namespace orv::platform::kit
