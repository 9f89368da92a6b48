#pragma once

#include "platform/kit/View.h"

#include <memory>
#include <optional>

//! Which corners of a rounded rectangle are drawn almost square: the inner corners where
//! consecutive bubbles of one author, or neighbouring cards, meet. None is the value every
//! computed set starts from; the view never tests it.
enum ORVFlatCorners : qint64 {
    ORVFlatCornerNone = 1,
    ORVFlatCornerTopRight = 2,
    ORVFlatCornerTopLeft = 4,
    ORVFlatCornerBottomLeft = 8,
    ORVFlatCornerBottomRight = 16,
};

//! The background of a message bubble or a card: corners rounded by 14 points, any of which a
//! patch of the same colour (rounded by 4) squares. The view does not clip, so the patch shows
//! its own corners. Main thread only.
class ORVRoundedRectView : public orv::platform::kit::View {
public:
    static constexpr double CornerRadius = 14;
    static constexpr double PatchCornerRadius = 4;

    void setup() override;

    qint64 flatCorners() const { return flatCorners_; }
    //! Places the patch again only when the value changes.
    void setFlatCorners(qint64 flatCorners);

    //! The patch that squares the flagged corners.
    const std::shared_ptr<orv::platform::kit::View>& straightCornerView() const { return straightCornerView_; }

    //! Colours the view and its patch alike.
    void setBackgroundColor(std::optional<orv::platform::kit::Color> color);

    void layoutSubviews() override;
    void layoutFlatCorners();

    //! The patch's frame for a set of flagged corners in bounds of a size: the first rule that
    //! matches of all four, the left edge, one left corner, the right edge, one right corner,
    //! else nothing.
    static QRectF patchFrame(qint64 flatCorners, QSizeF size);

private:
    qint64 flatCorners_ = 0;
    std::shared_ptr<orv::platform::kit::View> straightCornerView_;
};
