#pragma once

#include "platform/kit/View.h"

#include <optional>

namespace orv::platform::kit {

enum ProgressViewStyle { ProgressViewStyleDefault = 0, ProgressViewStyleBar = 1 };

//! A thin horizontal bar showing a fraction from 0 to 1: the filled part in the progress tint
//! (else the view's tint) over the track. The bar style has a clear track; the default style a
//! light grey one. It is 2 points high by nature. Main thread only.
class ProgressView : public View {
public:
    static constexpr double Height = 2;

    explicit ProgressView(ProgressViewStyle style = ProgressViewStyleDefault) : style_(style) {}

    ProgressViewStyle progressViewStyle() const { return style_; }
    float progress() const { return progress_; }
    //! Clamped to [0, 1].
    void setProgress(float progress);
    std::optional<Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> color);
    std::optional<Color> trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::optional<Color> color);

    //! The given width, 2 points high.
    QSizeF sizeThatFits(QSizeF size) const override;
    void draw(QPainter& painter, const QRectF& rect) const override;
    void tintColorDidChange() override { setNeedsDisplay(); }

private:
    ProgressViewStyle style_;
    float progress_ = 0;
    std::optional<Color> progressTint_;
    std::optional<Color> trackTint_;
};

} // namespace orv::platform::kit
