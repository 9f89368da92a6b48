#pragma once

#include "ui/conversation/ORVMVMessageCell.h"

#include <memory>
#include <vector>

//! The typing row: a small bubble with three grey dots that fade in and out one after the
//! other, a quarter second apart, for as long as the row is shown. Main thread only.
class ORVMVActivityMessageCell : public ORVMVMessageCell {
public:
    inline static const QString ReuseIdentifier = QStringLiteral("activityCell");
    static constexpr int DotCount = 3;
    static constexpr double DotSize = 8;

    explicit ORVMVActivityMessageCell(QString reuseIdentifier = ReuseIdentifier);
    void setup() override;

    const std::vector<std::shared_ptr<orv::platform::kit::View>>& circles() const { return circles_; }
    //! A new dot: 8 by 8, round, light grey.
    static std::shared_ptr<orv::platform::kit::View> circleView();

    void layoutContent() override;
    void layoutBubble(const QRectF& contentFrame);
    //! Restarts the pulsing of every dot from transparent.
    void animate();
    void animateView(orv::platform::kit::View& view, int offset);

private:
    std::vector<std::shared_ptr<orv::platform::kit::View>> circles_;
};
