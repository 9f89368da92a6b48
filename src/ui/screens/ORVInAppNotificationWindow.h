#pragma once

#include "platform/kit/Window.h"

#include <QRectF>

#include <memory>

//! The clear window that holds the in-app banner. It claims only the banner: every point
//! elsewhere is refused, so touches there reach the windows (and widgets) below, and only the
//! banner's rectangle draws over the host.
class ORVInAppNotificationWindow : public orv::platform::kit::Window {
public:
    static std::shared_ptr<ORVInAppNotificationWindow> initWithFrame(const QRectF& frame);

    void setup() override;
    //! The root banner controller's answer; no without one.
    bool pointInside(QPointF point, const orv::platform::kit::Event* event) const override;
    //! Where the banner is drawn now.
    QRegion interactiveRegion() const override;
};
