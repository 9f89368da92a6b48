// Pixel comparisons, for what geometry assertions cannot catch: how backgrounds, corners,
// borders, clipping and text are painted. Goldens live in tests/kit/screenshots/.
#include "KitFixture.h"

#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/Testing.h"
#include "platform/kit/TextView.h"
#include "platform/kit/Window.h"
#include "support/Screenshot.h"

#include <gtest/gtest.h>

using namespace orv::platform;
using namespace orv::platform::kit;
using orv::test::box;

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
    // The child starts at 35 and is 60 wide, so it reaches 95, which is 25 past the parent's 70:
    // the overhang is cut, and the cut follows the parent's rounded corner.
    box({35, 35, 60, 60}, QColor(255, 59, 48), *clipping);
    auto open = box({100, 70, 50, 50}, QColor(230, 230, 230), *window);
    // Reaches 70 in a parent 50 wide, so 20 show outside it.
    box({30, 30, 40, 40}, QColor(255, 149, 0), *open);

    // Half-transparent, and scaled about a left-edge anchor.
    box({170, 60, 40, 40}, QColor(88, 86, 214), *window)->setAlpha(0.5);
    auto scaled = box({170, 115, 30, 20}, QColor(0, 0, 0), *window);
    scaled->setAnchorPoint(QPointF(0, 0.5));
    // Set again after the anchor, so that the frame is the same whatever moving the anchor did to
    // it. Doubling the width about the left edge then paints from 170 to 230, inside the 240 wide
    // window.
    scaled->setFrame(QRectF(170, 115, 30, 20));
    scaled->setTransform(QTransform::fromScale(2, 1));

    const QImage image = kit::testing::render(*window);
    // Rendering is at scale 2: 240 x 150 points give 480 x 300 pixels.
    EXPECT_EQ(image.size(), QSize(480, 300));
    EXPECT_SCREENSHOT(image, "tests/kit/screenshots/views.png");
}

TEST(KitScreenshot, LabelsTruncateAtTheirModesAndTextViewsColourTheirLinks) {
    auto window = Window::make(QSizeF(240, 260));
    const QString fox = QStringLiteral("The quick brown fox jumps over the lazy dog");
    const LineBreakMode modes[] = {LineBreakByTruncatingTail, LineBreakByTruncatingHead, LineBreakByTruncatingMiddle,
        LineBreakByClipping};
    // The top of the next view: the four labels start at 10, 40, 70 and 100, and the two-line one
    // at 130.
    double y = 10;
    for (LineBreakMode mode : modes) {
        auto label = make<Label>();
        label->setText(fox);
        label->setLineBreakMode(mode);
        label->setFrame(QRectF(10, y, 160, 24));
        label->setBackgroundColor(Color(QColor(242, 242, 247)));
        label->setClipsToBounds(true);
        window->addSubview(label);
        y += 30;
    }
    auto twoLines = make<Label>();
    twoLines->setText(fox);
    twoLines->setNumberOfLines(2);
    twoLines->setFont(Font::boldSystem(15));
    twoLines->setTextAlignment(TextAlignmentCenter);
    // Measured with 1e6 as a practically unlimited height, so the two-line limit decides the
    // result and not the space.
    twoLines->setFrame(QRectF(10, y, 160, twoLines->sizeThatFits(QSizeF(160, 1e6)).height()));
    window->addSubview(twoLines);
    y += twoLines->frame().height() + 10;

    auto text = make<TextView>();
    text->setDataDetectorTypes(DataDetectorTypeAll);
    // A mail address, a web address and a phone number, to give different detectors something to
    // colour.
    text->setText(QStringLiteral("Mail help@example.com or see www.example.org, tel. 555 123 4567."));
    text->setBackgroundColor(Color(QColor(229, 229, 234)));
    text->setCornerRadius(10);
    // 220 leaves a margin of 10 on both sides of the 240 wide window; the view then takes its
    // measured size.
    const QSizeF size = text->sizeThatFits(QSizeF(220, 1e6));
    text->setFrame(QRectF(10, y, size.width(), size.height()));
    window->addSubview(text);

    EXPECT_SCREENSHOT(kit::testing::render(*window), "tests/kit/screenshots/text.png");
}
