/*
 * Pairs decoded pixels with a scale, so that sizes come out in points, and loads such pairs from
 * the resource bundle.
 */
#include "platform/kit/Image.h"

#include "platform/app/Bundle.h"

#include <QFile>

namespace orv::platform::kit {

// A scale that is zero or negative becomes 1, so size() can divide by it without a check.
Image::Image(QImage image, double scale) : image_(std::move(image)), scale_(scale > 0 ? scale : 1) {}

Image Image::named(const QString& name) {
    if (name.isEmpty()) {
        return {};
    }
    const struct {
        QString suffix;
        double scale;
    } candidates[] = {
        {QStringLiteral("@2x.png"), 2},
        {QStringLiteral(".png"), 1},
        {QString(), 1},
    };
    for (const auto& candidate : candidates) {
        const QString path = Bundle::resourcePath(name + candidate.suffix);
        if (QFile::exists(path)) {
            QImage image(path);
            // A file that exists but cannot be decoded does not end the search; the next candidate
            // is tried.
            if (!image.isNull()) {
                return Image(std::move(image), candidate.scale);
            }
        }
    }
    return {};
}

QSizeF Image::size() const {
    if (image_.isNull()) {
        return {0, 0};
    }
    // 120 pixels at scale 2 are 60 points.
    return QSizeF(image_.width() / scale_, image_.height() / scale_);
}

Image Image::withRenderingMode(ImageRenderingMode mode) const {
    Image copy = *this;
    copy.mode_ = mode;
    return copy;
}

} // namespace orv::platform::kit
