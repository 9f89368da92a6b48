/*
 * Limits the window to its banner by asking the root controller, both for hit tests and for the
 * region that is drawn.
 */
#include "ui/screens/ORVInAppNotificationWindow.h"

#include "platform/kit/Make.h"
#include "ui/screens/ORVInAppNotificationViewController.h"

using namespace orv::platform::kit;

namespace {

const ORVInAppNotificationViewController* bannerController(const Window& window) {
    // Gives null for a missing root or one of another type, and both callers then claim nothing.
    return dynamic_cast<const ORVInAppNotificationViewController*>(window.rootViewController());
}

} // namespace

std::shared_ptr<ORVInAppNotificationWindow> ORVInAppNotificationWindow::initWithFrame(const QRectF& frame) {
    auto window = orv::platform::kit::make<ORVInAppNotificationWindow>();
    window->setFrame(frame);
    return window;
}

void ORVInAppNotificationWindow::setup() {
    Window::setup();
    setBackgroundColor(Color::clear());
}

bool ORVInAppNotificationWindow::pointInside(QPointF point, const Event* event) const {
    const auto* controller = bannerController(*this);
    return controller && controller->pointInside(point, event);
}

QRegion ORVInAppNotificationWindow::interactiveRegion() const {
    const auto* controller = bannerController(*this);
    if (!controller) {
        return {};
    }
    // Rounds outwards so that a fractional edge is not cut, then drops what lies outside the
    // window: a banner drawn at y = -40 keeps its lower 40 points.
    return QRegion(controller->bannerPresentationFrame().toAlignedRect()).intersected(bounds().toAlignedRect());
}
