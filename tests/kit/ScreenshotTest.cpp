// Pixel comparisons, for what geometry assertions cannot catch: how backgrounds, corners,
// borders, clipping and text are painted. Goldens live in tests/kit/screenshots/.
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/Testing.h"
#include "platform/kit/TextView.h"
#include "platform/kit/Window.h"
#include "support/Screenshot.h"

#include <gtest/gtest.h>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

std::shared_ptr<View> box(QRectF frame, QColor color, View& parent) {
    auto view = make<View>();
    view->setFrame(frame);
    view->setBackgroundColor(Color(color));
    parent.addSubview(view);
    return view;
}

} // namespace

TEST(KitScreenshot, BackgroundsCornersBordersAndClipping) {
    auto window = Window::make(QSizeF(240, 150));
    box({10, 10, 60, 40}, QColor(0, 122, 255), *window)->setCornerRadius(12);
    box({80, 10, 60, 40}, QColor(52, 199, 89), *window)->setCornerRadii({16, 4, 16, 0});
    auto bordered = box({150, 10, 80, 40}, Qt::white, *window);
    bordered->setCornerRadius(8);
    bordered->setBorderWidth(2);
    bordered->setBorderColor(Color(QColor(120, 120, 120)));

    // A clipping parent cuts its child to its rounded shape; a plain one lets it out.
    auto clipping = box({10, 70, 70, 70}, QColor(230, 230, 230), *window);
    clipping->setCornerRadius(20);
    clipping->setClipsToBounds(true);
    box({35, 35, 60, 60}, QColor(255, 59, 48), *clipping);
    auto open = box({100, 70, 50, 50}, QColor(230, 230, 230), *window);
    box({30, 30, 40, 40}, QColor(255, 149, 0), *open);

    // Half-transparent, and scaled about a left-edge anchor.
    box({170, 60, 40, 40}, QColor(88, 86, 214), *window)->setAlpha(0.5);
    auto scaled = box({170, 115, 30, 20}, QColor(0, 0, 0), *window);
    scaled->setAnchorPoint(QPointF(0, 0.5));
    scaled->setFrame(QRectF(170, 115, 30, 20));
    scaled->setTransform(QTransform::fromScale(2, 1));

    const QImage image = kit::testing::render(*window);
    EXPECT_EQ(image.size(), QSize(480, 300));
    EXPECT_SCREENSHOT(image, "tests/kit/screenshots/views.png");
}
