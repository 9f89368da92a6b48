#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/View.h"

#include <QPainterPath>

#include <optional>

namespace orv::platform::kit {

//! Strokes and fills a path in its bounds coordinates. Only the part of the stroke between
//! strokeStart and strokeEnd, as fractions of the path's length, is drawn.
class ShapeView : public View {
public:
    const QPainterPath& path() const { return path_; }
    void setPath(const QPainterPath& path);
    std::optional<Color> strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<Color> color);
    std::optional<Color> fillColor() const { return fillColor_; }
    void setFillColor(std::optional<Color> color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    Qt::PenCapStyle lineCap() const { return lineCap_; }
    void setLineCap(Qt::PenCapStyle cap);
    Qt::PenJoinStyle lineJoin() const { return lineJoin_; }
    void setLineJoin(Qt::PenJoinStyle join);
    double strokeStart() const { return strokeStart_; }
    void setStrokeStart(double fraction);
    double strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(double fraction);

    //! The drawn part of a path between two fractions of its length, as polylines.
    static QPainterPath strokedPart(const QPainterPath& path, double start, double end);

    void draw(QPainter& painter, const QRectF& rect) const override;
    //! Its path draws: as a mask it is an alpha image, never a plain clip.
    std::optional<QPainterPath> maskClipPath() const override { return std::nullopt; }

private:
    QPainterPath path_;
    std::optional<Color> strokeColor_;
    std::optional<Color> fillColor_ = Color::black();
    double lineWidth_ = 1;
    Qt::PenCapStyle lineCap_ = Qt::FlatCap;
    Qt::PenJoinStyle lineJoin_ = Qt::MiterJoin;
    double strokeStart_ = 0;
    double strokeEnd_ = 1;
};

} // namespace orv::platform::kit
