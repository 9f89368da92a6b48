#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/DisplayLink.h"
#include "platform/kit/View.h"

namespace orv::platform::kit {

enum ActivityIndicatorViewStyle { ActivityIndicatorViewStyleWhiteLarge = 0, ActivityIndicatorViewStyleWhite = 1,
    ActivityIndicatorViewStyleGray = 2, ActivityIndicatorViewStyleMedium = 100, ActivityIndicatorViewStyleLarge = 101 };

//! A spinner of twelve spokes. Its phase comes from the clock at 12 steps a second, so it is
//! the same at the same time in every run, and it keeps turning when scaled to 0. It takes no
//! touches and hides while stopped unless told otherwise.
class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyleWhite);
    ~ActivityIndicatorView() override;
    void setup() override;

    ActivityIndicatorViewStyle style() const { return style_; }
    void setStyle(ActivityIndicatorViewStyle style);
    Color color() const { return color_; }
    void setColor(Color color);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    //! 37 points for the large styles, 20 otherwise.
    QSizeF sizeThatFits(QSizeF size) const override;
    void draw(QPainter& painter, const QRectF& rect) const override;
    //! The lit spoke at a time (0 to 11).
    static int phaseAt(qint64 nowMs);

private:
    static double sideFor(ActivityIndicatorViewStyle style);
    static Color colorFor(ActivityIndicatorViewStyle style);

    ActivityIndicatorViewStyle style_;
    Color color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    DisplayLink::Id link_ = 0;
    int drawnPhase_ = -1;
};

} // namespace orv::platform::kit
