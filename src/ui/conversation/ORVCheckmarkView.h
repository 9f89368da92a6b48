#pragma once

#include "platform/kit/View.h"

#include <QPointF>

#include <memory>

namespace orv::platform::kit {
class ShapeView;
}

//! The check mark a progress button shows on completion: a white partial stroke (30 % to 85 %
//! of its path) bending below the centre, recomputed for the bounds at every layout.
class ORVCheckmarkView : public orv::platform::kit::View {
public:
    void setup() override;
    void layoutSubviews() override;

    orv::platform::kit::ShapeView* checkmark() const { return checkmark_.get(); }
    QPointF checkmarkMidPoint() const { return checkmarkMidPoint_; }
    void setCheckmarkMidPoint(QPointF point) { checkmarkMidPoint_ = point; }

private:
    std::shared_ptr<orv::platform::kit::ShapeView> checkmark_;
    QPointF checkmarkMidPoint_;
};
