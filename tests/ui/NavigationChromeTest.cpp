// The library's navigation bar, its title view and the snapshot of the host's bar look.
#include "foundation/ORVLookHelpers.h"
#include "platform/kit/Appearance.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Testing.h"
#include "platform/kit/Window.h"
#include "support/Screenshot.h"
#include "ui/conversation/ORVConversationNavigationItemTitleView.h"
#include "ui/conversation/ORVNavigationBar.h"
#include "ui/conversation/ORVNavigationBarProperties.h"

#include <gtest/gtest.h>

using namespace orv::platform::kit;

namespace {

// Checks where navigation bars get their look: the order of tint sources, what a snapshot carries
// from one bar to another, back-button styling, background and item geometry, and the title view
// with its avatar. Tests write to the process-wide look behind Appearance::shared() and then build
// a bar or snapshot, so the global values have to be in place before the object that reads them is
// made. The fixture resets that look after a test. The three colours differ, so an assertion shows
// which source a tint came from.
const Color HostTint = Color(QColor(200, 30, 90));
const Color BackTitle = Color(QColor(20, 140, 60));
const Color Other = Color(QColor(90, 90, 250));

//! Restores the global bar look each test changes.
class NavigationChrome : public ::testing::Test {
protected:
    void TearDown() override { Appearance::shared().navigationBar = {}; }
    // Returns a reference, so an assignment through it changes the shared look itself and not a
    // copy.
    static NavigationBarLook& global() { return Appearance::shared().navigationBar; }
    // Passing nullopt still sets back-button attributes, just without a colour. That is a
    // different case from having no appearance at all, and the tint table needs both.
    static NavigationBarAppearance withBack(std::optional<Color> color) {
        NavigationBarAppearance appearance;
        appearance.backgroundColor = Color(QColor(250, 250, 240));
        TextAttributes back;
        back.foregroundColor = color;
        appearance.backButtonTitleTextAttributes = back;
        return appearance;
    }
    static QImage avatar() {
        // QImage leaves new pixels uninitialised, so the fill below is needed for a repeatable
        // picture in the screenshot.
        QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(255, 149, 0));
        return image;
    }
};

TEST_F(NavigationChrome, TintTable) {
    // The library's own bar keeps a global tint, else takes the item colour.
    {
        auto bar = make<ORVNavigationBar>();
        EXPECT_EQ(bar->tintColor(), ORVNavBarItemTextColor());
        global().tintColor = HostTint;
        // A second bar is made because the global tint was set after the first one was built.
        auto tinted = make<ORVNavigationBar>();
        EXPECT_EQ(tinted->tintColor(), HostTint);
        global() = {};
    }

    // A snapshot's tint, else the global back-button title colour, else none (inherited).
    struct Case {
        const char* name;
        std::optional<Color> snapshotTint;
        std::optional<NavigationBarAppearance> globalStandard;
        // Nullopt means the bar ends with no tint of its own and shows the one it inherits from
        // the window.
        std::optional<Color> expectedOwnTint;
    };
    // The first row sets both sources to different colours, which proves that the snapshot's tint
    // wins over the back-button title colour.
    const std::vector<Case> cases{
        {"snapshot tint", HostTint, withBack(BackTitle), HostTint},
        {"back-button title colour", std::nullopt, withBack(BackTitle), BackTitle},
        {"back-button attributes without a colour", std::nullopt, withBack(std::nullopt), std::nullopt},
        {"nothing set", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row from an empty look, so nothing set for the row before can decide this
        // one.
        global() = {};
        global().standardAppearance = c.globalStandard;
        // Built empty instead of with init(), which would read the global tint, so the row's own
        // value is the one snapshot tint in play.
        auto properties = std::make_shared<ORVNavigationBarProperties>();
        properties->setTintColor(c.snapshotTint);
        auto window = Window::make(QSizeF(375, 100));
        // The window's tint is what the bar falls back to. It needs the bar as a subview, and it
        // differs from the other colours in the table.
        window->setTintColor(Other);
        auto bar = make<NavigationBar>();
        window->addSubview(bar);
        // Gives the bar a tint beforehand, so the rows that expect none prove that applying the
        // snapshot clears an existing tint and does not merely skip it.
        bar->setTintColor(Color(Qt::black));
        properties->applyToNavigationBar(*bar);
        EXPECT_EQ(bar->ownTintColor(), c.expectedOwnTint);
        // For the row with nothing set, the bar's own tint is nullopt and the effective tint
        // becomes Other, from the window.
        EXPECT_EQ(bar->tintColor(), c.expectedOwnTint.value_or(Other));
    }
}

TEST_F(NavigationChrome, SnapshotsCarryTheWholeAppearanceAndNeverABarTint) {
    global().tintColor = HostTint;
    global().barTintColor = Other;
    global().translucent = false;
    auto properties = ORVNavigationBarProperties::init();
    EXPECT_EQ(properties->tintColor(), HostTint);
    // The global bar tint was set to Other above, so an empty value here means it was left out on
    // purpose and was not simply missing.
    EXPECT_FALSE(properties->barTintColor());
    EXPECT_FALSE(properties->isTranslucent());
    EXPECT_FALSE(properties->navigationBarAppearance());

    // Without a whole appearance only the tint changes.
    auto bar = make<NavigationBar>();
    // Bar tint and translucency are given known values first, so that a snapshot overwriting them
    // would show in the comparison below.
    bar->setBarTintColor(Color(Qt::yellow));
    bar->setTranslucent(true);
    const NavigationBarLook before = bar->look();
    auto plain = ORVNavigationBarProperties::initWithNavigationBar(*make<NavigationBar>());
    plain->setTintColor(Other);
    plain->applyToNavigationBar(*bar);
    // Comparing the whole look, with the tint as its one changed field, also catches a change to a
    // field this test does not name.
    NavigationBarLook expected = before;
    expected.tintColor = Other;
    EXPECT_EQ(bar->look(), expected);
    EXPECT_FALSE(bar->scrollEdgeAppearance());

    // With one it becomes the standard and the scroll-edge appearance.
    auto source = make<NavigationBar>();
    source->setStandardAppearance(withBack(BackTitle));
    // The red bar tint is there to be dropped: the snapshot takes the appearance from this bar but
    // not this colour.
    source->setBarTintColor(Color(Qt::red));
    auto full = ORVNavigationBarProperties::initWithNavigationBar(*source);
    EXPECT_FALSE(full->barTintColor());
    full->applyToNavigationBar(*bar);
    EXPECT_EQ(bar->standardAppearance(), withBack(BackTitle));
    EXPECT_EQ(bar->scrollEdgeAppearance(), withBack(BackTitle));
}

TEST_F(NavigationChrome, BackButtonStylingUsesTheGlobalBackTitleColourOnly) {
    auto item = BarButtonItem::make(QStringLiteral("Back"));
    item->setTintColor(Other);
    ORVNavigationBarProperties::applyStylingToBackButtonItem(*item); // nothing global
    // The item keeps the tint it was given when there is no global back title colour. The same
    // holds below for attributes without a colour, so styling never clears an existing tint here.
    EXPECT_EQ(item->tintColor(), Other);
    global().standardAppearance = withBack(std::nullopt);
    ORVNavigationBarProperties::applyStylingToBackButtonItem(*item);
    EXPECT_EQ(item->tintColor(), Other);
    global().standardAppearance = withBack(BackTitle);
    ORVNavigationBarProperties::applyStylingToBackButtonItem(*item);
    EXPECT_EQ(item->tintColor(), BackTitle);

    TextAttributes title;
    title.font = Font::boldSystem(18);
    // Writes through the optional appearance, which is valid because it was filled a few lines
    // above.
    global().standardAppearance->titleTextAttributes = title;
    EXPECT_EQ(ORVNavigationBarProperties::titleTextAttributes(), title);
}

TEST_F(NavigationChrome, BarBackgroundReachesUnderTheStatusBarAndHasNoHairline) {
    // The safe area belongs to the shared main screen, and TearDown does not restore it. It has to
    // be set back in this test before the second bar is laid out.
    Screen::main().setSafeAreaInsets(EdgeInsets{44, 0, 0, 0});
    auto window = Window::make(QSizeF(375, 667));
    auto screen = make<View>();
    screen->setFrame(QRectF(0, 0, 375, 667));
    window->addSubview(screen);
    auto bar = make<ORVNavigationBar>();
    bar->setFrame(QRectF(0, 44, 375, 44));
    screen->addSubview(bar);
    window->layoutIfNeeded();
    // The frame is in the bar's own coordinates. The bar starts at y 44 in the window, so a top of
    // -44 reaches the window's top edge, and the height is 44 for the inset plus 44 for the bar.
    EXPECT_EQ(bar->backgroundView()->frame(), QRectF(0, -44, 375, 88));
    EXPECT_TRUE(bar->shadowView()->isHidden());
    EXPECT_EQ(bar->backgroundColor(), ORVSystemBackgroundColor());
    Screen::main().setSafeAreaInsets({});

    // Without a safe area the background stays in the bar; a plain bar keeps its hairline.
    auto flat = make<ORVNavigationBar>();
    flat->setFrame(QRectF(0, 0, 320, 44));
    window->addSubview(flat);
    window->layoutIfNeeded();
    EXPECT_EQ(flat->backgroundView()->frame(), QRectF(0, 0, 320, 44));
    EXPECT_FALSE(make<NavigationBar>()->shadowView()->isHidden());
}

TEST_F(NavigationChrome, TitleViewGeometryColoursAndAvatarSizes) {
    auto view = ORVConversationNavigationItemTitleView::initWithTitleTextAttributes(std::nullopt);
    view->configWithTitle(QString(), QString(), Image(avatar()));
    EXPECT_EQ(view->titleLabel()->text(), QString());
    EXPECT_EQ(view->descriptionLabel()->text(), QString());
    EXPECT_FALSE(view->avatarImageView()->image().isNull());
    EXPECT_EQ(view->titleLabel()->textColor(), ORVExtraDarkGrayColor(true));
    EXPECT_EQ(view->descriptionLabel()->textColor(), ORVDarkGrayColor(true));

    view->configWithTitle(QStringLiteral("Support"), QStringLiteral("Usually replies in minutes"), Image(avatar()));
    view->setFrame(QRectF(0, 0, 240, 44));
    view->layoutIfNeeded();
    // The avatar is centred in the 44-point height: (44 - 40) / 2 = 2.
    EXPECT_EQ(view->avatarImageView()->frame(), QRectF(0, 2, 40, 40));
    EXPECT_EQ(view->avatarImageView()->cornerRadius(), 20);
    // The two labels share a superview, and its frame is the text area beside the avatar. It
    // starts at 50, ten points after the 40-point avatar, and runs to the view's right edge.
    const QRectF stack = view->titleLabel()->superview()->frame();
    EXPECT_EQ(stack.left(), 50);
    EXPECT_EQ(stack.right(), 240);
    EXPECT_DOUBLE_EQ(stack.center().y(), 22);
    // The small tolerance lets the labels touch without a rounding difference failing the test.
    EXPECT_LT(view->titleLabel()->frame().bottom(), view->descriptionLabel()->frame().top() + 0.01);

    // The radius is half the size with the fraction dropped: 35 gives 17, not 17.5.
    for (const auto& [size, radius] : std::vector<std::pair<unsigned, double>>{{24, 12}, {35, 17}, {40, 20}}) {
        view->adjustAvatarSizeToSize(size);
        view->layoutIfNeeded();
        EXPECT_EQ(view->avatarImageView()->frame().size(), QSizeF(size, size));
        EXPECT_EQ(view->avatarImageView()->cornerRadius(), radius);
    }
    view->updateAvatar(Image());
    EXPECT_TRUE(view->avatarImageView()->image().isNull());

    // A colour in the attributes colours both texts.
    TextAttributes attributes;
    attributes.foregroundColor = HostTint;
    auto coloured = ORVConversationNavigationItemTitleView::initWithTitleTextAttributes(attributes);
    // Both texts are non-empty because the checks below read the attributes at character 0.
    coloured->configWithTitle(QStringLiteral("A"), QStringLiteral("B"), Image());
    EXPECT_EQ(coloured->titleLabel()->attributedText().attributesAt(0).foregroundColor, HostTint);
    EXPECT_EQ(coloured->descriptionLabel()->attributedText().attributesAt(0).foregroundColor, HostTint);
}

TEST_F(NavigationChrome, BarItemsSitEightPointsFromTheEdges) {
    auto window = Window::make(QSizeF(375, 100));
    auto bar = make<NavigationBar>();
    bar->setFrame(QRectF(0, 0, 375, 44));
    window->addSubview(bar);
    auto custom = make<View>();
    custom->setFrame(QRectF(0, 0, 30, 30));
    auto item = std::make_shared<NavigationItem>();
    item->setLeftBarButtonItems({BarButtonItem::make(custom), BarButtonItem::make(QStringLiteral("Two"))});
    auto done = make<View>();
    done->setFrame(QRectF(0, 0, 50, 20));
    item->setRightBarButtonItem(BarButtonItem::make(done));
    item->setTitle(QStringLiteral("Messages"));
    bar->pushItem(item, false);
    window->layoutIfNeeded();
    // Eight points from the left edge, and centred vertically: (44 - 30) / 2 = 7. The next item
    // starts eight points after this one, at 8 + 30 + 8 = 46.
    EXPECT_EQ(custom->frame(), QRectF(8, 7, 30, 30));
    const QRectF second = item->leftBarButtonItems()[1]->view()->frame();
    EXPECT_EQ(second.left(), 46);
    // Measured from the right edge: 375 - 8 - 50 = 317, with a top of (44 - 20) / 2 = 12.
    EXPECT_EQ(done->frame(), QRectF(317, 12, 50, 20));
    EXPECT_EQ(bar->titleLabel()->text(), QStringLiteral("Messages"));
    // The title fills what the items leave, with eight points on both sides, so its right edge is
    // 317 - 8 = 309. The left edge is computed from the second item because that item's width
    // depends on its text.
    EXPECT_EQ(bar->titleLabel()->frame(), QRectF(second.right() + 8, 0, 309 - second.right() - 8, 44));
}

TEST_F(NavigationChrome, ScreenshotOfTheBarWithItsTitleView) {
    auto window = Window::make(QSizeF(375, 80));
    // A tinted window background makes the edges of both bars visible in the picture.
    window->setBackgroundColor(Color(QColor(230, 236, 245)));
    auto bar = make<ORVNavigationBar>();
    bar->setFrame(QRectF(0, 10, 375, 44));
    window->addSubview(bar);
    auto title = ORVConversationNavigationItemTitleView::initWithTitleTextAttributes(std::nullopt);
    title->configWithTitle(QStringLiteral("Support team"), QStringLiteral("We reply in a few minutes"), Image(avatar()));
    auto item = std::make_shared<NavigationItem>();
    // The title view is placed as a left bar item, so it follows the left-item layout and not the
    // centred title's.
    item->setLeftBarButtonItems({BarButtonItem::make(title)});
    item->setRightBarButtonItem(BarButtonItem::make(QStringLiteral("Done")));
    bar->pushItem(item, false);
    // A plain bar below shows the hairline the library's bar leaves out.
    auto plain = make<NavigationBar>();
    plain->setFrame(QRectF(0, 60, 375, 10));
    window->addSubview(plain);
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/ui/screenshots/navigation-bar.png");
}

} // namespace
