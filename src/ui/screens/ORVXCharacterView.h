#pragma once

#include "platform/kit/View.h"

#include <memory>

namespace orv::platform::kit {
class ShapeView;
}

//! The banner's close glyph: a thin grey X across its bounds, one stroke per diagonal.
class ORVXCharacterView : public orv::platform::kit::View {
public:
    void setup() override;
    void layoutSubviews() override;

    //! The strokes from the top left and from the bottom left.
    orv::platform::kit::ShapeView* firstDiagonal() const { return first_.get(); }
    orv::platform::kit::ShapeView* secondDiagonal() const { return second_.get(); }

private:
    std::shared_ptr<orv::platform::kit::ShapeView> first_;
    std::shared_ptr<orv::platform::kit::ShapeView> second_;
};
