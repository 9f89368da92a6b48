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

//! The background of a message bubble or a card: corners rounded by 14 points, any of which is
//! drawn almost square (rounded by 4). The outline is one path with a radius per corner, so
//! joined bubbles meet without seams and a mask made of the view has the same shape. The patch
//! keeps the squared region's frame and colour but is not drawn. Main thread only.
class ORVRoundedRectView : public orv::platform::kit::View {
public:
    static constexpr double CornerRadius = 14;
    static constexpr double PatchCornerRadius = 4;
    static constexpr qint64 AllCorners =
        ORVFlatCornerTopRight | ORVFlatCornerTopLeft | ORVFlatCornerBottomLeft | ORVFlatCornerBottomRight;

    void setup() override;

    qint64 flatCorners() const { return flatCorners_; }
    //! Places the patch again only when the value changes.
    void setFlatCorners(qint64 flatCorners);

    //! The region of the squared corners (hidden: the view's own outline squares them).
    const std::shared_ptr<orv::platform::kit::View>& straightCornerView() const { return straightCornerView_; }

    //! Colours the view and its patch alike.
    void setBackgroundColor(std::optional<orv::platform::kit::Color> color);

    void layoutSubviews() override;
    void layoutFlatCorners();

    //! The patch's frame for a set of flagged corners in bounds of a size: the first rule that
    //! matches of all four, the left edge, one left corner, the right edge, one right corner,
    //! else nothing.
    static QRectF patchFrame(qint64 flatCorners, QSizeF size);
    //! The corners those rules square: all four, the flagged left ones, else the flagged right ones.
    static qint64 squaredCorners(qint64 flatCorners);
    //! The outline's radii: 4 at a squared corner, 14 elsewhere.
    static orv::platform::kit::CornerRadii cornerRadiiFor(qint64 flatCorners);

private:
    qint64 flatCorners_ = 0;
    std::shared_ptr<orv::platform::kit::View> straightCornerView_;
};
