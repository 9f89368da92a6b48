#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/DisplayLink.h"
#include "platform/kit/View.h"

namespace orv::platform::kit {

//! Three grey dots bouncing in a 36-point square, one after the other: each bounce cycle lasts
//! 1.4 s and each dot starts 0.16 s after the one on its left. The motion comes from the clock,
//! so it is the same at the same time in every run. It animates from creation, takes no
//! touches, and hides while stopped unless told otherwise.
class DotsActivityIndicatorView : public View {
public:
    static constexpr double Side = 36;
    static constexpr qint64 CycleMs = 1400;
    static constexpr qint64 StaggerMs = 160;

    ~DotsActivityIndicatorView() override;
    void setup() override;

    Color color() const { return color_; }
    void setColor(Color color);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    QSizeF sizeThatFits(QSizeF size) const override;
    void draw(QPainter& painter, const QRectF& rect) const override;
    //! How far a dot is lifted at a time, as a share of its greatest lift (0 to 1).
    static double liftAt(int dot, qint64 nowMs);

private:
    Color color_ = Color(QColor(128, 128, 128));
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    DisplayLink::Id link_ = 0;
};

} // namespace orv::platform::kit
