#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

namespace orv::platform::kit {

enum ImageRenderingMode { ImageRenderingModeAutomatic = 0, ImageRenderingModeAlwaysOriginal = 1,
    ImageRenderingModeAlwaysTemplate = 2 };

//! An image with a scale: its size in points is its pixel size divided by the scale. A
//! template image is drawn as its alpha in the tint colour.
class Image {
public:
    Image() = default;
    explicit Image(QImage image, double scale = 1);
    //! An image of the resource bundle, looked up as "<name>@2x.png", "<name>.png" and then the
    //! name as given; a null image when none exists.
    static Image named(const QString& name);

    QSizeF size() const;
    double scale() const { return scale_; }
    bool isNull() const { return image_.isNull(); }
    const QImage& qimage() const { return image_; }
    ImageRenderingMode renderingMode() const { return mode_; }
    Image withRenderingMode(ImageRenderingMode mode) const;

private:
    QImage image_;
    double scale_ = 1;
    ImageRenderingMode mode_ = ImageRenderingModeAutomatic;
};

} // namespace orv::platform::kit
