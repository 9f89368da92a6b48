// The effect view: a translucent fill per style, in both appearances, within its corners.
#include "KitFixture.h"

#include "platform/kit/EffectView.h"
#include "platform/kit/Screen.h"

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

class Effect : public orv::test::KitFixture {
protected:
    void TearDown() override {
        Screen::main().setUserInterfaceStyle(UserInterfaceStyleUnspecified);
        KitFixture::TearDown();
    }
};

TEST_F(Effect, TintsWhatLiesBeneathByStyleAndAppearance) {
    window->setBackgroundColor(Color(QColor(255, 0, 0)));
    auto effect = make<EffectView>(BlurEffectStyleProminent);
    effect->setFrame(QRectF(10, 10, 100, 100));
    window->addSubview(effect);

    // Light: mostly the pale tint, with some of the red still showing through.
    QColor light = kit::testing::render(*window).pixelColor(120, 120);
    EXPECT_GT(light.red(), light.green());
    EXPECT_GT(light.green(), 180);
    EXPECT_LT(light.green(), 250);

    Screen::main().setUserInterfaceStyle(UserInterfaceStyleDark);
    QColor dark = kit::testing::render(*window).pixelColor(120, 120);
    EXPECT_GT(dark.red(), dark.green());
    EXPECT_LT(dark.green(), 80);

    // Another style repaints: Light stays pale in the dark appearance. An unknown number draws
    // as Regular.
    effect->setStyle(BlurEffectStyleLight);
    EXPECT_GT(kit::testing::render(*window).pixelColor(120, 120).green(), 150);
    EXPECT_EQ(EffectView::tintFor(42), EffectView::tintFor(BlurEffectStyleRegular));
    EXPECT_FALSE(EffectView::tintFor(BlurEffectStyleProminent).resolved().alpha() == 255);
}

TEST_F(Effect, FillsOnlyInsideItsRoundedCorners) {
    auto effect = make<EffectView>(BlurEffectStyleDark);
    effect->setFrame(QRectF(0, 0, 100, 100));
    effect->setCornerRadius(20);
    const QImage image = kit::testing::render(*effect);
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);          // the corner stays clear
    EXPECT_GT(image.pixelColor(100, 100).alpha(), 150);    // the middle is filled
    EXPECT_LT(image.pixelColor(100, 100).alpha(), 255);    // but never opaque
}

} // namespace
