#pragma once

#include "platform/kit/Image.h"
#include "platform/kit/View.h"

namespace orv::platform::kit {

enum ViewContentMode { ViewContentModeScaleToFill = 0, ViewContentModeScaleAspectFit = 1,
    ViewContentModeScaleAspectFill = 2, ViewContentModeCenter = 4 };

//! Shows an image. It takes no touches and scales to fill by default. A template image is drawn
//! as its alpha in the tint; an image in a rounded, clipping view is painted with an image
//! brush through the rounded path, so its edges stay smooth.
class ImageView : public View {
public:
    void setup() override;

    const Image& image() const { return image_; }
    void setImage(Image image);
    ViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(ViewContentMode mode);

    //! The image's size in points (zero without one).
    QSizeF sizeThatFits(QSizeF size) const override;
    void draw(QPainter& painter, const QRectF& rect) const override;
    void tintColorDidChange() override { setNeedsDisplay(); }

    //! Where the image lands within a rectangle for a content mode (kit and tests).
    static QRectF placement(QSizeF image, const QRectF& rect, ViewContentMode mode);

private:
    Image image_;
    ViewContentMode contentMode_ = ViewContentModeScaleToFill;
};

} // namespace orv::platform::kit
