/*
 * Checks the small value types of the kit, fonts, colours and images, together with the main
 * screen they partly depend on. Fonts are compared with the face Qt really picks, colours with the
 * light and dark variants they resolve to, and images with their size in points. The screen is one
 * object shared by the tests, and a colour resolved without a style reads it, so a test that
 * changes style or orientation has to put the old value back before it ends.
 */
#include "platform/core/NotificationCenter.h"
#include "platform/kit/Color.h"
#include "platform/kit/Font.h"
#include "platform/kit/Image.h"
#include "platform/kit/Screen.h"

#include <gtest/gtest.h>

#include <QFontInfo>

using namespace orv::platform;
using namespace orv::platform::kit;

TEST(Font, SystemFontsUsePixelSizesAndTheNearestDejaVuFace) {
    struct Case {
        Font font;
        const char* style;
    };
    // Several weights share a face: Medium falls back to Book, Semibold goes up to Bold, and both
    // Light and Thin give ExtraLight.
    const Case cases[] = {
        {Font::system(17), "Book"},
        {Font::system(17, Font::Medium), "Book"},
        {Font::system(17, Font::Semibold), "Bold"},
        {Font::boldSystem(17), "Bold"},
        {Font::system(17, Font::Light), "ExtraLight"},
        {Font::system(17, Font::Thin), "ExtraLight"},
        {Font::italicSystem(17), "Oblique"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const QFont font = c.font.qfont();
        EXPECT_EQ(font.pixelSize(), 17);
        EXPECT_EQ(font.hintingPreference(), QFont::PreferNoHinting);
        // Keeps Qt from taking missing glyphs from other families.
        EXPECT_TRUE(font.styleStrategy() & QFont::NoFontMerging);
        // QFontInfo reports the font that was actually matched, while QFont repeats what was
        // requested.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(info.styleName(), QString::fromLatin1(c.style));
    }
    EXPECT_GT(Font::system(16).lineHeight(), 18);
    // An unknown family gives an empty result and not a substitute font.
    EXPECT_FALSE(Font::named(QStringLiteral("No Such Family"), 12));
    // The bundle's icon font registers itself on first use.
    const auto icons = Font::named(QStringLiteral("ios7-icon"), 20);
    ASSERT_TRUE(icons);
    EXPECT_EQ(QFontInfo(icons->qfont()).family(), QStringLiteral("ios7-icon"));
}

TEST(Color, DynamicColoursResolveForTheStyle) {
    const Color color = Color::dynamic(Qt::white, Qt::black);
    EXPECT_EQ(color.resolved(UserInterfaceStyleLight), QColor(Qt::white));
    EXPECT_EQ(color.resolved(UserInterfaceStyleDark), QColor(Qt::black));
    EXPECT_EQ(color.resolved(), QColor(Qt::white)); // the test screen is light
    Screen::main().setUserInterfaceStyle(UserInterfaceStyleDark);
    EXPECT_EQ(color.resolved(), QColor(Qt::black));
    // Restores the style for later tests, some of which expect a light screen.
    Screen::main().setUserInterfaceStyle(UserInterfaceStyleLight);

    // Both variants go through a mapping, and alpha applies to both.
    const Color halved = color.withAlpha(0.5).mapped([](QColor c) { return c.darker(200); });
    EXPECT_NEAR(halved.light().alphaF(), 0.5, 1e-3);
    EXPECT_NEAR(halved.dark().alphaF(), 0.5, 1e-3);
    // darker(200) halves the brightness, so white goes from 255 to 127. Black would show no
    // change, which is why the light variant is checked.
    EXPECT_EQ(halved.light().red(), 127);
    EXPECT_FALSE(Color::named(QStringLiteral("missingColour")));
    EXPECT_EQ(Color::clear().resolved().alpha(), 0);
}

TEST(Screen, DefaultsAreAPortraitPhoneAndOrientationChangesAreAnnounced) {
    Screen& screen = Screen::main();
    EXPECT_EQ(screen.bounds(), QRectF(0, 0, 375, 667));
    EXPECT_EQ(screen.scale(), 2);
    EXPECT_EQ(screen.idiom(), UserInterfaceIdiomPhone);
    EXPECT_EQ(screen.interfaceOrientation(), InterfaceOrientationPortrait);
    EXPECT_TRUE(screen.isStatusBarHidden());
    EXPECT_EQ(screen.statusBarHeight(), 0);
    EXPECT_EQ(screen.safeAreaInsets(), EdgeInsets{});

    // Posted before the change, once per change.
    std::vector<InterfaceOrientation> seen;
    // The handler reads the orientation at the moment of the notice, so `seen` holds the old
    // values: portrait on the way to landscape, landscape on the way back.
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(Screen::WillChangeStatusBarFrameNotification,
        [&](const Notification&) { seen.push_back(Screen::main().interfaceOrientation()); });
    screen.setInterfaceOrientation(InterfaceOrientationLandscapeLeft);
    // Setting the same orientation again posts nothing, so three calls leave two entries.
    screen.setInterfaceOrientation(InterfaceOrientationLandscapeLeft);
    screen.setInterfaceOrientation(InterfaceOrientationPortrait);
    EXPECT_EQ(seen, (std::vector<InterfaceOrientation>{InterfaceOrientationPortrait, InterfaceOrientationLandscapeLeft}));
}

TEST(Image, BundleImagesHaveTheirSizeInPoints) {
    EXPECT_TRUE(Image::named(QStringLiteral("noSuchImage")).isNull());
    const Image avatar = Image::named(QStringLiteral("defaultAvatar"));
    ASSERT_FALSE(avatar.isNull());
    // Points are pixels divided by the scale, whatever resolution was loaded.
    EXPECT_EQ(avatar.size(), QSizeF(avatar.qimage().size()) / avatar.scale());
    EXPECT_EQ(Image::named(QString()).size(), QSizeF(0, 0));
    // 40 by 20 pixels at a scale of 2 make 20 by 10 points.
    const Image image(QImage(40, 20, QImage::Format_ARGB32), 2);
    EXPECT_EQ(image.size(), QSizeF(20, 10));
    EXPECT_EQ(image.withRenderingMode(ImageRenderingModeAlwaysTemplate).renderingMode(), ImageRenderingModeAlwaysTemplate);
}
