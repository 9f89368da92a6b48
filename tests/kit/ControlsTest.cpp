// Buttons, image views, the spinner, shape views and the map stand-in, with two screenshots.
#include "KitFixture.h"

#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/ShapeView.h"
#include "platform/kit/StaticMapView.h"
#include "support/Screenshot.h"

#include <QLocale>
#include <QPainterPath>

#include <cmath>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

class Controls : public orv::test::KitFixture {};

// A state without a title or colour of its own shows the normal one. Title and colour fall back
// separately: the disabled button below has its own colour but borrows the normal title.
TEST_F(Controls, ButtonStatesFallBackToNormal) {
    auto button = make<Button>(ButtonTypeCustom);
    button->setTitle(QStringLiteral("Send"));
    button->setTitleColor(Color(QColor(0, 122, 255)));
    button->setTitleColor(Color(QColor(145, 145, 145)), ControlStateDisabled);
    EXPECT_EQ(button->titleLabel()->text(), QStringLiteral("Send"));
    button->setEnabled(false);
    EXPECT_EQ(button->titleLabel()->text(), QStringLiteral("Send")); // no disabled title: normal's
    EXPECT_EQ(button->titleLabel()->textColor().resolved(), QColor(145, 145, 145));
    button->setEnabled(true);
    button->setHighlighted(true);
    EXPECT_EQ(button->titleLabel()->textColor().resolved(), QColor(0, 122, 255)); // custom: not dimmed
    // The button is already highlighted, so a title set for that state has to show at once.
    button->setTitle(QStringLiteral("Sending"), ControlStateHighlighted);
    EXPECT_EQ(button->titleLabel()->text(), QStringLiteral("Sending"));
    EXPECT_EQ(button->titleLabel()->alpha(), 1); // the kit never writes the label's alpha

    // A system button takes its title colour from the tint when none is set. Highlighting dims it
    // through the alpha of the colour, while the label's own alpha stays 1 and remains free for
    // callers to use.
    auto system = make<Button>(ButtonTypeSystem);
    system->setTitle(QStringLiteral("Done"));
    EXPECT_EQ(system->titleLabel()->textColor().resolved(), system->tintColor().resolved());
    system->setHighlighted(true);
    EXPECT_LT(system->titleLabel()->textColor().resolved().alphaF(), 0.5);
    EXPECT_EQ(system->titleLabel()->alpha(), 1);
}

TEST_F(Controls, ButtonSizeIgnoresTitleInsetsButNotContentInsets) {
    auto button = make<Button>(ButtonTypeSystem);
    button->setTitle(QStringLiteral("Send"));
    button->titleLabel()->setFont(Font::boldSystem(16));
    // The bare size is the reference for the comparisons below; it is measured after the font is
    // set because the font changes it.
    const QSizeF bare = button->sizeThatFits({});
    EXPECT_GT(bare.width(), 0);
    button->setTitleEdgeInsets({0, 18, 0, 18});
    EXPECT_EQ(button->sizeThatFits({}), bare);
    button->setContentEdgeInsets({4, 10, 4, 10});
    // The insets run top, left, bottom, right, so the content grows by 10 + 10 in width and 4 + 4
    // in height.
    EXPECT_EQ(button->sizeThatFits({}), bare + QSizeF(20, 8));

    // Laid out, the title is centred and its insets shift it by half their difference.
    button->setContentEdgeInsets({});
    button->setTitleEdgeInsets({});
    button->setFrame(QRectF(0, 0, 200, 40));
    // The label's frame is only meaningful after layout, so each change of insets is followed by
    // layoutIfNeeded before the frame is read.
    button->layoutIfNeeded();
    const QRectF centred = button->titleLabel()->frame();
    EXPECT_NEAR(centred.center().x(), 100, 1e-9);
    EXPECT_NEAR(centred.center().y(), 20, 1e-9);
    // A left inset of 20 and a right inset of 0 move the centre by (20 - 0) / 2 = 10, from 100 to
    // 110.
    button->setTitleEdgeInsets({0, 20, 0, 0});
    button->layoutIfNeeded();
    EXPECT_NEAR(button->titleLabel()->frame().center().x(), 110, 1e-9);
}

TEST_F(Controls, ImagePlacementPerContentMode) {
    // The image is wider than the square, so each mode gives a different rectangle. The width
    // ratio is 40 / 100 = 0.4 and the height ratio is 40 / 50 = 0.8.
    const QSizeF image(100, 50);
    const QRectF rect(0, 0, 40, 40);
    EXPECT_EQ(ImageView::placement(image, rect, ViewContentModeScaleToFill), rect);
    // Fit takes the smaller ratio, 0.4: the image becomes 40 by 20 and is centred with (40 - 20) /
    // 2 = 10 above it.
    EXPECT_EQ(ImageView::placement(image, rect, ViewContentModeScaleAspectFit), QRectF(0, 10, 40, 20));
    // Fill takes the larger ratio, 0.8: the image becomes 80 by 40 and sticks out by 20 on the
    // left and right.
    EXPECT_EQ(ImageView::placement(image, rect, ViewContentModeScaleAspectFill), QRectF(-20, 0, 80, 40));
    // Centre does not scale, so the offsets are (40 - 100) / 2 = -30 and (40 - 50) / 2 = -5.
    EXPECT_EQ(ImageView::placement(image, rect, ViewContentModeCenter), QRectF(-30, -5, 100, 50));
    // An empty image has no aspect ratio to keep, so the whole rectangle comes back.
    EXPECT_EQ(ImageView::placement(QSizeF(), rect, ViewContentModeScaleAspectFit), rect);
    auto view = make<ImageView>();
    EXPECT_FALSE(view->isUserInteractionEnabled());
    EXPECT_EQ(view->sizeThatFits({}), QSizeF(0, 0));
}

TEST_F(Controls, ATemplateImageIsDrawnAsItsAlphaInTheTint) {
    // A red band over rows 2 to 5 of an 8-pixel square, otherwise clear.
    QImage shape(8, 8, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size starts with undefined pixels, so the clear part has to be filled
    // explicitly.
    shape.fill(Qt::transparent);
    for (int y = 2; y < 6; ++y) {
        for (int x = 0; x < 8; ++x)
            shape.setPixelColor(x, y, QColor(255, 0, 0));
    }
    auto view = make<ImageView>();
    view->setFrame(QRectF(0, 0, 8, 8));
    view->setImage(Image(shape).withRenderingMode(ImageRenderingModeAlwaysTemplate));
    // The tint is green and the source red, so a red pixel in the result would mean that the
    // image's own colour was drawn.
    view->setTintColor(Color(QColor(0, 200, 0)));
    const QImage image = orv::platform::kit::testing::render(*view);
    // The 8-point view renders to 16 pixels, and rows 2 to 5 become pixel rows 4 to 11. Row 7 is
    // inside the band; row 14 belongs to source row 7, which is clear.
    EXPECT_EQ(image.pixelColor(8, 7), QColor(0, 200, 0)); // inside the band, at scale 2
    EXPECT_EQ(image.pixelColor(8, 14).alpha(), 0);
}

TEST_F(Controls, SpinnerPhaseFollowsTheClockAndHidesWhenStopped) {
    auto spinner = make<ActivityIndicatorView>(ActivityIndicatorViewStyleGray);
    // The size comes from the style at construction, without any layout.
    EXPECT_EQ(spinner->frame().size(), QSizeF(20, 20));
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_EQ(make<ActivityIndicatorView>(ActivityIndicatorViewStyleWhiteLarge)->sizeThatFits({}), QSizeF(37, 37));
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    // The phase depends only on the time in milliseconds. A step lasts 1000 / 12 = 83.3 ms, so 84
    // is the first whole millisecond of step 1, and 1000 ms wraps round to step 0.
    EXPECT_EQ(ActivityIndicatorView::phaseAt(0), 0);
    EXPECT_EQ(ActivityIndicatorView::phaseAt(84), 1);  // 12 steps a second
    EXPECT_EQ(ActivityIndicatorView::phaseAt(1000), 0);
    // Negative times round down and wrap, so the last step before zero is 11 and the phase stays
    // within 0 to 11.
    EXPECT_EQ(ActivityIndicatorView::phaseAt(-1), 11);
    // Scaled to nothing, it keeps animating.
    spinner->setTransform(QTransform::fromScale(0, 0));
    EXPECT_TRUE(spinner->isAnimating());
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    // Hiding on stop is the default, as the check above shows. With it off, a stopped spinner
    // stays visible.
    spinner->setHidesWhenStopped(false);
    spinner->startAnimating();
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isHidden());
}

// The check mark of the progress button: a bend through three points, drawn from 30 % to 85 %.
QPainterPath checkMark(double side) {
    // The radius is one less than half the side, which leaves room for half of a stroke 2 wide.
    // For a side of 45 it is 21.5 around the centre (22.5, 22.5).
    const double r = side / 2 - 1;
    const QPointF c(side / 2, side / 2);
    QPainterPath path;
    // The first and last points are unit vectors times r, so both ends of the mark lie on the
    // circle. The bend between them, for a side of 45, is at (20.35, 31.1).
    path.moveTo(c + r * QPointF(-0.8480480961564261, -0.5299192642332048));
    path.lineTo(c + QPointF(-0.1 * r, 0.4 * r));
    path.lineTo(c + r * QPointF(0.7660444431189779, -0.6427876096865396));
    return path;
}

TEST_F(Controls, ShapeStrokesThePartBetweenStartAndEndByLength) {
    // An L of two sides of 100, so the total length is 200. The part from 0.25 to 0.75 runs from
    // 50 to 150 along it: from (50, 0) round the corner to (100, 50).
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(100, 0);
    line.lineTo(100, 100);
    const QPainterPath part = ShapeView::strokedPart(line, 0.25, 0.75);
    EXPECT_EQ(part.pointAtPercent(0), QPointF(50, 0));
    EXPECT_EQ(part.currentPosition(), QPointF(100, 50));
    EXPECT_NEAR(part.length(), 100, 1e-9);
    // A start beyond the end gives an empty path; the two values are not swapped.
    EXPECT_TRUE(ShapeView::strokedPart(line, 0.8, 0.2).isEmpty());
    EXPECT_TRUE(ShapeView::strokedPart(QPainterPath(), 0, 1).isEmpty());
    EXPECT_NEAR(ShapeView::strokedPart(line, -1, 7).length(), 200, 1e-9); // clamped to [0, 1]

    const QPainterPath mark = checkMark(45);
    const QPainterPath drawn = ShapeView::strokedPart(mark, 0.3, 0.85);
    // The bend lies within the stroked part and must not change its length: 0.85 - 0.3 = 0.55 of
    // the whole.
    EXPECT_NEAR(drawn.length(), mark.length() * 0.55, 1e-6);
    // A degenerate path (all of it one point) draws nothing and does not fail.
    QPainterPath point;
    point.moveTo(3, 3);
    point.lineTo(3, 3);
    EXPECT_TRUE(ShapeView::strokedPart(point, 0.3, 0.85).isEmpty());
}

TEST_F(Controls, MapStandInWritesItsCoordinateInTheCLocale) {
    // A default-constructed QLocale copies the current default, so this holds the locale to put
    // back.
    const QLocale saved;
    // German writes a decimal comma, so text formatted with the default locale would differ from
    // the expected string.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(StaticMapView::coordinateText({52.520008, 13.404954}), QStringLiteral("52.520008, 13.404954"));
    QLocale::setDefault(saved);
    auto map = make<StaticMapView>();
    map->setFrame(QRectF(0, 0, 200, 100));
    // The spans are 0.01 degrees of latitude over the height and 0.02 of longitude over the width.
    map->setRegion({52.52, 13.40}, 0.01, 0.02);
    EXPECT_EQ(map->project({52.52, 13.40}), QPointF(100, 50));
    // Half of each span from the centre: 0.005 north is the top edge and 0.01 east is the right
    // edge, so y falls as latitude rises.
    const QPointF corner = map->project({52.525, 13.41});
    EXPECT_NEAR(corner.x(), 200, 1e-6);
    EXPECT_NEAR(corner.y(), 0, 1e-6);
    map->setRegion({std::nan(""), 1}, -1, 0);
    EXPECT_EQ(map->center(), (MapCoordinate{52.52, 13.40})); // a non-finite centre is ignored
    // The negative latitude span is refused as well, and the old one stays.
    EXPECT_DOUBLE_EQ(map->latitudeSpan(), 0.01);
    map->setScrollEnabled(false);
    EXPECT_FALSE(map->isScrollEnabled());
}

TEST_F(Controls, ControlsScreenshot) {
    auto canvas = Window::make(QSizeF(260, 120));
    auto send = make<Button>(ButtonTypeSystem);
    send->setTitle(QStringLiteral("Send"));
    send->titleLabel()->setFont(Font::boldSystem(16));
    send->setFrame(QRectF(10, 10, 70, 30));
    canvas->addSubview(send);
    auto pressed = make<Button>(ButtonTypeSystem);
    pressed->setTitle(QStringLiteral("Send"));
    pressed->titleLabel()->setFont(Font::boldSystem(16));
    pressed->setFrame(QRectF(90, 10, 70, 30));
    // Drawn beside the normal and the disabled button, so the image shows all three title colours.
    pressed->setHighlighted(true);
    canvas->addSubview(pressed);
    auto disabled = make<Button>(ButtonTypeSystem);
    disabled->setTitle(QStringLiteral("Send"));
    disabled->setTitleColor(Color(QColor(145, 145, 145)), ControlStateDisabled);
    disabled->setEnabled(false);
    disabled->setFrame(QRectF(170, 10, 70, 30));
    canvas->addSubview(disabled);

    auto processing = make<View>();
    processing->setFrame(QRectF(10, 55, 55, 55));
    processing->setBackgroundColor(Color(QColor(0, 122, 255)));
    processing->setCornerRadius(9);
    canvas->addSubview(processing);
    auto spinner = make<ActivityIndicatorView>(ActivityIndicatorViewStyleWhite);
    // The centre is given in the coordinates of the 55-point parent, whose middle is 27.5.
    spinner->setCenter(QPointF(27.5, 27.5));
    processing->addSubview(spinner);
    spinner->startAnimating();
    // The picture would otherwise depend on the time of the run. By phaseAt, 250 ms past a whole
    // second is step 3. The time must be set before the canvas is rendered.
    clock->setNow(1'700'000'000'250); // a fixed phase

    auto done = make<View>();
    done->setFrame(QRectF(80, 55, 55, 55));
    done->setBackgroundColor(Color(QColor(0, 122, 255)));
    done->setCornerRadius(9);
    canvas->addSubview(done);
    auto mark = make<ShapeView>();
    // A 45-point square inset by 5 on every side of the 55-point parent. The path is built for the
    // same side of 45, so the mark sits in the middle.
    mark->setFrame(QRectF(5, 5, 45, 45));
    mark->setPath(checkMark(45));
    // Without a fill, just the line of the mark is drawn and not the triangle it would enclose.
    mark->setFillColor(std::nullopt);
    mark->setStrokeColor(Color::white());
    mark->setLineWidth(2);
    mark->setLineCap(Qt::RoundCap);
    mark->setLineJoin(Qt::RoundJoin);
    mark->setStrokeStart(0.3);
    mark->setStrokeEnd(0.85);
    done->addSubview(mark);

    QImage dot(8, 8, QImage::Format_ARGB32_Premultiplied);
    dot.fill(QColor(255, 149, 0));
    auto avatar = make<ImageView>();
    avatar->setImage(Image(dot));
    avatar->setContentMode(ViewContentModeScaleAspectFill);
    avatar->setFrame(QRectF(150, 55, 37, 37));
    // Half of 37 makes the square a circle, and clipping to the bounds cuts the image to it.
    avatar->setCornerRadius(18.5);
    avatar->setClipsToBounds(true);
    canvas->addSubview(avatar);

    const QImage image = orv::platform::kit::testing::render(*canvas);
    EXPECT_SCREENSHOT(image, "tests/kit/screenshots/controls.png");
    spinner->stopAnimating();
}

TEST_F(Controls, MapStandInScreenshot) {
    auto map = make<StaticMapView>();
    map->setFrame(QRectF(0, 0, 200, 120));
    map->setCornerRadius(16);
    map->setClipsToBounds(true);
    map->setRegion({52.520008, 13.404954}, 0.005, 0.005);
    // The pin has the same coordinate as the centre of the region, so it marks the middle of the
    // map at (100, 60).
    map->addPin({52.520008, 13.404954});
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*map), "tests/kit/screenshots/map-stand-in.png");
}

} // namespace
