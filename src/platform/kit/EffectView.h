#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/View.h"

namespace orv::platform::kit {

//! The platform's blur styles, by their platform numbers (ORVBlurEffectStyle returns one).
enum BlurEffectStyle {
    BlurEffectStyleExtraLight = 0,
    BlurEffectStyleLight = 1,
    BlurEffectStyleDark = 2,
    BlurEffectStyleExtraDark = 3,
    BlurEffectStyleRegular = 4,
    BlurEffectStyleProminent = 5,
};

//! A "blur" behind other views. The scene cannot blur what lies beneath an item cheaply, so the
//! effect is a translucent fill tinted by the style, following the corner radii; the light and
//! dark variants resolve at paint time. Other style numbers draw as Regular.
class EffectView : public View {
public:
    explicit EffectView(int style = BlurEffectStyleRegular) : style_(style) {}

    int style() const { return style_; }
    void setStyle(int style);
    //! The fill the style draws.
    static Color tintFor(int style);

    void draw(QPainter& painter, const QRectF& rect) const override;
    // A translucent fill: as a mask it must fade, not clip.
    std::optional<QPainterPath> maskClipPath() const override { return std::nullopt; }

private:
    int style_;
};

} // namespace orv::platform::kit
