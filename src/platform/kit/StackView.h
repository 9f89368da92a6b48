#pragma once

#include "platform/kit/View.h"

#include <memory>
#include <vector>

namespace orv::platform::kit {

enum LayoutAxis { LayoutAxisHorizontal = 0, LayoutAxisVertical = 1 };
enum StackViewAlignment { StackViewAlignmentFill = 0, StackViewAlignmentLeading = 1, StackViewAlignmentCenter = 3,
    StackViewAlignmentTrailing = 4 };

//! Lays its arranged subviews out one after another along its axis at their natural sizes
//! (sizeThatFits), with the spacing between them; hidden views are skipped. Across the axis they
//! fill it, or sit at the leading edge, the centre or the trailing edge. Spare room along the axis
//! stays after the last view; missing room is taken from the last views, which are cut to fit.
class StackView : public View {
public:
    LayoutAxis axis() const { return axis_; }
    void setAxis(LayoutAxis axis);
    StackViewAlignment alignment() const { return alignment_; }
    void setAlignment(StackViewAlignment alignment);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);

    const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
    //! Appends the view to the arranged views and adds it as a subview.
    void addArrangedSubview(std::shared_ptr<View> view);
    void removeArrangedSubview(const View* view);

    //! The sum of the natural sizes and spacing along the axis; the largest across it.
    QSizeF sizeThatFits(QSizeF size) const override;
    void layoutSubviews() override;

private:
    std::vector<View*> visibleViews() const;

    LayoutAxis axis_ = LayoutAxisHorizontal;
    StackViewAlignment alignment_ = StackViewAlignmentFill;
    double spacing_ = 0;
    std::vector<std::shared_ptr<View>> arranged_;
};

} // namespace orv::platform::kit
