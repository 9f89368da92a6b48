// Mask views: a solid rounded mask clips its view and subviews to the outline, a gradient mask
// fades them by its alpha, and moving a mask repaints what it masks.
#include "KitFixture.h"

#include "platform/kit/GradientView.h"
#include "platform/kit/Make.h"
#include "platform/kit/Testing.h"
#include "platform/kit/Window.h"
#include "support/Screenshot.h"

#include <gtest/gtest.h>

#include <QGraphicsItem>

using namespace orv::platform::kit;
using orv::test::box;

namespace {

std::shared_ptr<GradientView> fadeMask(QRectF frame) {
    auto mask = make<GradientView>();
    mask->setStartPoint(QPointF(0, 0));
    mask->setEndPoint(QPointF(0.5, 0));
    mask->setColors({Color(QColor(0, 0, 0, 0)), Color(QColor(0, 0, 0, 128))});
    mask->setAnchorPoint(QPointF(0, 0));
    mask->setFrame(frame);
    return mask;
}

QColor pixelAt(const QImage& image, QPointF point) {
    // Rendered images are at scale 2.
    return image.pixelColor(static_cast<int>(point.x() * 2), static_cast<int>(point.y() * 2));
}

} // namespace

TEST(Mask, ASolidRoundedMaskClipsToItsOutline) {
    auto window = Window::make(QSizeF(200, 100));
    window->setBackgroundColor(Color::white());
    auto view = box({10, 10, 100, 80}, QColor(0, 122, 255), *window);
    auto child = box({50, 0, 100, 80}, QColor(255, 59, 48), *view);
    auto mask = make<View>();
    mask->setFrame(QRectF(0, 0, 80, 80));
    mask->setBackgroundColor(Color::black());
    mask->setCornerRadius(20);
    view->setMaskView(mask);
    EXPECT_TRUE(view->graphicsItem()->flags() & QGraphicsItem::ItemClipsChildrenToShape);
    EXPECT_EQ(view->graphicsItem()->graphicsEffect(), nullptr);

    const QImage image = orv::platform::kit::testing::render(*window);
    EXPECT_EQ(pixelAt(image, {50, 50}), QColor(0, 122, 255));
    EXPECT_EQ(pixelAt(image, {70, 50}), QColor(255, 59, 48)); // the child, inside the outline
    EXPECT_EQ(pixelAt(image, {100, 50}), Qt::white);          // the child, past the outline
    EXPECT_EQ(pixelAt(image, {11, 11}), Qt::white);           // a rounded corner

    // A mask given to another view leaves the first one unmasked.
    auto other = box({120, 10, 60, 60}, QColor(52, 199, 89), *window);
    other->setMaskView(mask);
    EXPECT_EQ(view->maskView(), nullptr);
    EXPECT_EQ(other->maskView(), mask.get());
    EXPECT_FALSE(view->graphicsItem()->flags() & QGraphicsItem::ItemClipsChildrenToShape);
    EXPECT_EQ(pixelAt(orv::platform::kit::testing::render(*window), {100, 50}), QColor(255, 59, 48));
    other->setMaskView(nullptr);
    EXPECT_EQ(pixelAt(orv::platform::kit::testing::render(*window), {179, 69}), QColor(52, 199, 89));
}

TEST(Mask, AGradientMaskFadesByItsAlphaAndFollowsItsPosition) {
    auto window = Window::make(QSizeF(200, 100));
    window->setBackgroundColor(Color::white());
    auto view = box({0, 0, 200, 100}, QColor(0, 0, 0), *window);
    auto mask = fadeMask(QRectF(0, 0, 200, 100));
    view->setMaskView(mask);
    ASSERT_NE(view->graphicsItem()->graphicsEffect(), nullptr);

    QImage image = orv::platform::kit::testing::render(*window);
    EXPECT_NEAR(pixelAt(image, {0.2, 50}).red(), 255, 2);    // alpha 0 at the start
    EXPECT_NEAR(pixelAt(image, {50, 50}).red(), 191, 3);     // a quarter of the view's black half-way in
    EXPECT_NEAR(pixelAt(image, {150, 50}).red(), 127, 2);    // half of it past the end point

    // Moving the mask right leaves everything left of its new position clear.
    mask->setCenter(QPointF(100, 0));
    image = orv::platform::kit::testing::render(*window);
    EXPECT_EQ(pixelAt(image, {60, 50}).red(), 255);
    EXPECT_NEAR(pixelAt(image, {180, 50}).red(), 153, 3);
}

TEST(MaskScreenshot, RoundedAndFadingMasks) {
    auto window = Window::make(QSizeF(240, 100));
    window->setBackgroundColor(Color::white());
    auto rounded = box({10, 10, 100, 80}, QColor(0, 122, 255), *window);
    box({0, 40, 100, 40}, QColor(52, 199, 89), *rounded);
    auto outline = make<View>();
    outline->setFrame(QRectF(0, 0, 100, 80));
    outline->setBackgroundColor(Color::black());
    outline->setCornerRadii({20, 4, 20, 4});
    rounded->setMaskView(outline);

    auto faded = box({130, 10, 100, 80}, QColor(255, 59, 48), *window);
    box({10, 10, 80, 20}, QColor(20, 20, 20), *faded);
    faded->setMaskView(fadeMask(QRectF(25, 0, 100, 80)));
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/kit/screenshots/masks.png");
}
