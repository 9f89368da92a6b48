// The in-app banner: its texts and their fallbacks, the frame table for a picture, the app's
// icon and neither, the entry and exit motion, taps on the banner, its X and beside it, a size
// change, and the banner over a host's window as the user sees it.
#include "kit/KitFixture.h"

#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "platform/app/Bundle.h"
#include "platform/kit/Control.h"
#include "platform/kit/GradientView.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/OverlayWindow.h"
#include "platform/kit/Screen.h"
#include "support/Screenshot.h"
#include "ui/screens/ORVInAppNotificationView.h"
#include "ui/screens/ORVInAppNotificationViewController.h"
#include "ui/screens/ORVInAppNotificationViewControllerDelegate.h"
#include "ui/screens/ORVInAppNotificationWindow.h"
#include "ui/screens/ORVXCharacterView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <vector>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

// Builds a message whose actions are all of type "reply", titled in the order given. A null name
// or text is passed on as null, so the tests can tell it from an empty one.
std::shared_ptr<ORVMessage> message(const QString& name, const QString& text, const QStringList& actions = {}) {
    auto m = ORVMessage::init();
    m->setDisplayName(name);
    m->setText(text);
    QList<ORVMessageActionPtr> list;
    for (const QString& title : actions) {
        list.append(ORVMessageAction::initWithDictionary(
            {{QStringLiteral("type"), QStringLiteral("reply")}, {QStringLiteral("text"), title}}));
    }
    m->setActions(list);
    return m;
}

// 70 pixels is twice the 35 point side of the avatar.
QImage picture(QColor color = QColor(70, 130, 180)) {
    QImage image(70, 70, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The app's display name for the "Team" fallback, restored afterwards.
class AppName {
public:
    // The old name is read in the initialiser list, before the body replaces it. Nested instances
    // unwind in reverse order, so the outermost one puts back the name from before the test.
    explicit AppName(const QString& name) : old_(QGuiApplication::applicationDisplayName()) {
        QGuiApplication::setApplicationDisplayName(name);
    }
    ~AppName() { QGuiApplication::setApplicationDisplayName(old_); }

private:
    QString old_;
};

// The first three values after the label go into the message; nameLine and contentLine are what
// the two labels must then show.
struct TextCase {
    const char* name;
    QString displayName;
    QString text;
    QStringList actions;
    QString nameLine;
    QString contentLine;
};

// A null and an empty display name both give the application's name followed by "Team". Text made
// only of spaces and tabs, or missing, gives way to the first action's title, so "Yes" wins over
// "No". With no actions the blank text stays as it is, and a line break does not count as blank.
// Format marks such as %1 must come through untouched.
TEST(InAppNotificationTexts, NameAndContentFallBackAsTheUserExpects) {
    const AppName app(QStringLiteral("Lumivale"));
    const std::vector<TextCase> cases = {
        {"plain", QStringLiteral("Ada"), QStringLiteral("Hello"), {}, QStringLiteral("Ada"), QStringLiteral("Hello")},
        {"no display name", QString(), QStringLiteral("Hi"), {}, QStringLiteral("Lumivale Team"), QStringLiteral("Hi")},
        {"empty display name", QStringLiteral(""), QStringLiteral("Hi"), {}, QStringLiteral("Lumivale Team"),
         QStringLiteral("Hi")},
        {"blank text with actions", QStringLiteral("Ada"), QStringLiteral(" \t "), {QStringLiteral("Yes"), QStringLiteral("No")},
         QStringLiteral("Ada"), QStringLiteral("Yes")},
        {"no text with actions", QStringLiteral("Ada"), QString(), {QStringLiteral("Pick one")}, QStringLiteral("Ada"),
         QStringLiteral("Pick one")},
        {"a line break is text", QStringLiteral("Ada"), QStringLiteral("\n"), {QStringLiteral("Yes")},
         QStringLiteral("Ada"), QStringLiteral("\n")},
        {"blank text without actions", QStringLiteral("Ada"), QStringLiteral("  "), {}, QStringLiteral("Ada"),
         QStringLiteral("  ")},
        {"a name that looks like a format", QString(), QStringLiteral("%1 %@"), {}, QStringLiteral("Lumivale Team"),
         QStringLiteral("%1 %@")},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto banner = ORVInAppNotificationView::initWithMessage(message(c.displayName, c.text, c.actions), {}, {});
        EXPECT_EQ(banner->name()->text(), c.nameLine);
        EXPECT_EQ(banner->content()->text(), c.contentLine);
    }
    // Without a display name the application's name is its plain name.
    const AppName none{QString()};
    // The plain name is read at run time because this test does not set it.
    const QString plain = QCoreApplication::applicationName();
    EXPECT_EQ(ORVInAppNotificationView::nameText(*message(QString(), QStringLiteral("x"))), plain + QStringLiteral(" Team"));
}

TEST(InAppNotificationTexts, LongTextsAreCutAtTheTailInTheirLines) {
    const QString longName = QStringLiteral("Ada Lovelace of the Analytical Engine Support Team, Evening Shift");
    QString longText;
    // Twelve times 25 characters make 300, far more than two lines of the banner can hold.
    for (int i = 0; i < 12; ++i) {
        longText += QStringLiteral("The order is on its way. ");
    }
    auto banner = ORVInAppNotificationView::initWithMessage(message(longName, longText), picture(), {});
    // Whether a text is cut depends on the width it gets, so the frame and the layout pass come
    // before the checks.
    banner->setFrame(QRectF(0, 0, 375, ORVInAppNotificationViewHeight));
    banner->layoutIfNeeded();
    EXPECT_EQ(banner->name()->numberOfLines(), 1);
    EXPECT_TRUE(banner->name()->isTruncated());
    EXPECT_EQ(banner->content()->numberOfLines(), 2);
    EXPECT_TRUE(banner->content()->isTruncated());
    // A separate label with the same font and line limit measures the expected size, so the check
    // does not depend on the metrics of the font installed. The width of 276 is what the picture
    // and the close strip leave: 375 - 59 - 40.
    auto twoLines = make<Label>();
    twoLines->setFont(banner->content()->font());
    twoLines->setNumberOfLines(2);
    twoLines->setText(longText);
    EXPECT_EQ(banner->content()->frame().size(), twoLines->sizeThatFits(QSizeF(276, 56)));
}

// avatarColumn is the A of the formula below, the x at which the text starts. round is expected
// only for the sender's picture; the application's icon keeps its square corners.
struct LayoutCase {
    const char* name;
    bool picture;
    bool icon;
    double avatarColumn;
    bool round;
};

// A = 59 with an image (the sender's picture or the app's icon), 12 with none; T = W - A - 40.
TEST(InAppNotificationLayout, FramesFollowTheAvatarColumn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file carries the @2x suffix while the bundle's information below names plain "AppIcon",
    // so finding the icon includes finding its scaled file. The directory is deleted with its
    // contents when dir goes out of scope.
    ASSERT_TRUE(picture(Qt::darkGreen).save(dir.filePath(QStringLiteral("AppIcon@2x.png"))));
    const std::vector<LayoutCase> cases = {
        {"sender's picture", true, false, 59, true},
        {"the application's icon", false, true, 59, false},
        {"no image at all", false, false, 12, false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The bundle's path and information are shared by the whole process. Each case sets both,
        // to empty values if it has no icon, or the last case would still find the icon of the one
        // before.
        Bundle::setMainBundlePathForTesting(c.icon ? dir.path() : QString());
        Bundle::setInfoValue(QStringLiteral("CFBundleIcons"),
                             c.icon ? QVariant(QVariantMap{{QStringLiteral("CFBundlePrimaryIcon"),
                                                            QVariantMap{{QStringLiteral("CFBundleIconFiles"),
                                                                         QVariantList{QStringLiteral("AppIcon")}}}}})
                                    : QVariant());
        auto banner = ORVInAppNotificationView::initWithMessage(message(QStringLiteral("Ada"), QStringLiteral("Hi")),
                                                                c.picture ? picture() : QImage(), {});
        banner->setFrame(QRectF(0, 0, 375, ORVInAppNotificationViewHeight));
        banner->animateAvatarAndLabel(); // instant here: everything at rest
        kit::testing::flush();
        banner->layoutIfNeeded();
        const double a = c.avatarColumn;
        const double t = 375 - a - 40;
        EXPECT_EQ(banner->roundImage(), c.round);
        EXPECT_EQ(banner->avatar()->image().isNull(), !c.picture && !c.icon);
        // The avatar keeps this frame even without an image; only the text moves over its place.
        // Its y centres it in the banner: (80 - 35) / 2 = 22.5.
        EXPECT_EQ(banner->avatar()->frame(), QRectF(12, 22.5, 35, 35));
        // Half of the side of 35 turns the square into a circle.
        EXPECT_EQ(banner->avatar()->cornerRadius(), c.round ? 17.5 : 0);
        // The container begins 30 points before the text to leave room for the fade: x is 29 and
        // the width 306 with an image, -18 and 353 without. The labels inside sit at x 30, which
        // brings them back to A in the banner.
        EXPECT_EQ(banner->textContainer()->frame(), QRectF(a - 30, 0, t + 30, 80));
        EXPECT_EQ(banner->name()->frame(), QRectF(30, 9, t, 24));
        EXPECT_EQ(banner->content()->frame().topLeft(), QPointF(30, 29));
        // The content's width follows its text, so only the upper bound is fixed.
        EXPECT_LE(banner->content()->frame().width(), t);
        EXPECT_EQ(banner->cancelContainer()->frame(), QRectF(335, 0, 40, 80));
        // Centred in the height of the strip: (80 - 13) / 2 = 33.5.
        EXPECT_EQ(banner->cancel()->frame(), QRectF(12, 33.5, 13, 13));
        // The text fades in over the 30 points left of where it starts.
        auto* fade = dynamic_cast<GradientView*>(banner->textContainer()->maskView());
        ASSERT_TRUE(fade);
        EXPECT_EQ(fade->frame(), QRectF(0, 0, t + 30, 80));
        // The gradient's end point is a fraction of the mask's width, so 30 points become 30 /
        // 306, about 0.098, with an image and 30 / 353 without.
        EXPECT_DOUBLE_EQ(fade->endPoint().x(), 30 / (t + 30));
    }
    // Later tests in the same process must not see this bundle.
    Bundle::setMainBundlePathForTesting(QString());
    Bundle::setInfoValue(QStringLiteral("CFBundleIcons"), QVariant());
}

// Keeps the calls in the order they arrive, so one comparison checks which were made, how often
// and in what order.
class RecordingBannerDelegate : public ORVInAppNotificationViewControllerDelegate {
public:
    void notificationViewControllerDidSelectNotification(ORVInAppNotificationViewController&) override {
        calls.emplace_back("select");
    }
    void notificationViewControllerDidDismissNotification(ORVInAppNotificationViewController&) override {
        calls.emplace_back("dismiss");
    }
    std::vector<std::string> calls;
};

// The banner's window over a host's window, both offscreen, on a manual clock.
class Banner : public orv::test::KitFixture {
protected:
    // The base class goes first, because the window used here comes from it. The control fills the
    // host's window and counts each touch that gets past the banner.
    void SetUp() override {
        KitFixture::SetUp();
        below = make<Control>();
        below->setFrame(QRectF(0, 0, 375, 667));
        below->setAction(ControlEventTouchUpInside, [this](Control&) { ++hostTaps; });
        window->addSubview(below);
        window->makeKeyAndVisible();
    }
    // The banner's window goes before the controller it shows, and both go before the base class
    // takes down its own part.
    void TearDown() override {
        bannerWindow.reset();
        controller.reset();
        KitFixture::TearDown();
    }
    // Builds a new controller and window on each call, replacing those of an earlier one, while
    // the delegate stays and its record goes on. Without RealMotion the flush leaves the banner at
    // rest; with it the banner is still at the start of its slide.
    void show(const QImage& avatar = picture()) {
        controller = ORVInAppNotificationViewController::initWithMessage(
            message(QStringLiteral("Ada"), QStringLiteral("Your order has shipped.")), avatar, nullptr);
        controller->setDelegate(delegate);
        bannerWindow = ORVInAppNotificationWindow::initWithFrame(QRectF(0, 0, 375, 667));
        bannerWindow->setWindowLevel(WindowLevelAlert);
        bannerWindow->setRootViewController(controller);
        bannerWindow->makeKeyAndVisible(); // offscreen stand-in for the overlay's appearance
        kit::testing::flush();
    }
    // Touches go in through the banner's window, as it lies on top. One that it does not claim
    // shows up in hostTaps.
    void tapBanner(QPointF point) { kit::testing::tap(*bannerWindow, point, *clock); }
    // Valid only after show(), since the controller is null until then.
    ORVInAppNotificationView& banner() const { return *controller->inAppNotif(); }

    std::shared_ptr<Control> below;
    int hostTaps = 0;
    std::shared_ptr<RecordingBannerDelegate> delegate = std::make_shared<RecordingBannerDelegate>();
    std::shared_ptr<ORVInAppNotificationViewController> controller;
    std::shared_ptr<ORVInAppNotificationWindow> bannerWindow;
};

// RealMotion has to exist before show(), or the entry would be over by the first check. The times
// below add up: 200, 500 and 1000 ms after the banner appears.
TEST_F(Banner, SlidesDownWhileTheAvatarGrowsAndTheTextSpringsIn) {
    kit::testing::RealMotion motion;
    show();
    EXPECT_EQ(banner().frame(), QRectF(0, 0, 375, 80)); // the model is at its target at once
    // The banner starts exactly its own height above the top edge, so nothing of it can be seen
    // yet.
    EXPECT_EQ(banner().presentationFrame().y(), -80);
    EXPECT_FALSE(banner().name()->isHidden());
    // The text waits one full banner width to the left, and the avatar starts at a hundredth of
    // its size.
    EXPECT_DOUBLE_EQ(banner().name()->presentationTransform().dx(), -375);
    EXPECT_DOUBLE_EQ(banner().avatar()->presentationTransform().m11(), 0.01);
    // Only the drawn part of the banner is claimed.
    EXPECT_TRUE(bannerWindow->interactiveRegion().isEmpty());

    kit::testing::advance(*clock, 200);
    const double halfway = banner().presentationFrame().y();
    EXPECT_GT(halfway, -80);
    EXPECT_LT(halfway, 0);
    // The claimed height is the part that has come into view. At a y of -30, for instance, it
    // would be 80 - 30 = 50. Regions hold whole numbers, hence the rounding.
    EXPECT_EQ(bannerWindow->interactiveRegion().boundingRect().height(), qRound(80 + halfway));
    EXPECT_GT(banner().avatar()->presentationTransform().m11(), 0.01); // growing after its 0.1 s
    EXPECT_DOUBLE_EQ(banner().name()->presentationTransform().dx(), -375); // waits for the avatar

    // At 500 ms the slide and the avatar have finished; the text is given another 500 ms to
    // settle.
    kit::testing::advance(*clock, 300);
    EXPECT_EQ(banner().presentationFrame(), QRectF(0, 0, 375, 80));
    EXPECT_DOUBLE_EQ(banner().avatar()->presentationTransform().m11(), 1);
    kit::testing::advance(*clock, 500);
    EXPECT_TRUE(banner().name()->presentationTransform().isIdentity());
    EXPECT_TRUE(banner().content()->presentationTransform().isIdentity());
    EXPECT_EQ(bannerWindow->interactiveRegion(), QRegion(0, 0, 375, 80));
}

// The X reports a close, the rest of the banner a selection, each once the banner has slid away;
// beside the banner the touch reaches the window below.
TEST_F(Banner, TapsReportCloseOrSelectionAfterTheSlideAndPassBesideIt) {
    show();
    // Well below the banner's 80 points, so the touch belongs to the host.
    tapBanner(QPointF(200, 300));
    EXPECT_EQ(hostTaps, 1);
    EXPECT_TRUE(delegate->calls.empty());

    {
        // Motion is real only within this block: the banner above appeared at once, and the second
        // one below does too.
        kit::testing::RealMotion motion;
        // Inside the close strip, which spans x from 335 to 375. The taps at x 100 fall on the
        // rest of the banner.
        tapBanner(QPointF(355, 40));
        EXPECT_TRUE(delegate->calls.empty()); // not before the slide has ended
        kit::testing::advance(*clock, 150);
        tapBanner(QPointF(100, 40)); // sliding away, it takes no taps
        kit::testing::advance(*clock, 200);
    }
    // A single entry also shows that the tap made during the slide was not taken for a selection.
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"dismiss"});
    EXPECT_EQ(banner().frame().y(), -80);
    EXPECT_EQ(hostTaps, 2); // the tap during the slide went down

    // A second banner is needed because the first has slid away. The delegate is the same one, so
    // "select" is added after the earlier "dismiss".
    show();
    tapBanner(QPointF(100, 40));
    kit::testing::flush();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"dismiss", "select"}));
}

TEST_F(Banner, ASizeChangeKeepsItsHeightAndPlaceAndTheCloseStripAtTheRight) {
    show();
    // The new height of 400 must not stretch the banner, which keeps its 80 points and takes only
    // the new width.
    bannerWindow->transitionToSize(QSizeF(500, 400));
    EXPECT_EQ(banner().frame(), QRectF(0, 0, 500, 80));
    // The strip moves with the right edge: 500 - 40 = 460. The name takes up the rest, 500 - 59 -
    // 40 = 401, the 59 being there because show() passes a picture by default.
    EXPECT_EQ(banner().cancelContainer()->frame(), QRectF(460, 0, 40, 80));
    EXPECT_EQ(banner().name()->frame().width(), 500 - 59 - 40);
    // The banner's window takes over the application's current status bar style, so showing it
    // does not change the bar.
    EXPECT_EQ(controller->preferredStatusBarStyle(), Screen::main().applicationStatusBarStyle());
}

// What the user sees: the banner drawn over a host's own widget window through the overlay,
// the host's widgets showing beside it.
TEST(InAppNotificationScreenshot, BannerOverAHostWindow) {
    // This test has no fixture, so it installs a manual clock itself, before anything that could
    // animate is built, and removes it at the end.
    auto clock = std::make_shared<ManualClock>();
    Clock::setCurrent(clock);
    // The widget does not own a style it is given.
    const std::unique_ptr<QStyle> style(QStyleFactory::create(QStringLiteral("Fusion")));
    QWidget top;
    top.setStyle(style.get());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    top.setFont(font);
    // Without this the palette's window colour would not be relied on to fill the background.
    top.setAutoFillBackground(true);
    QPalette palette = top.palette();
    palette.setColor(QPalette::Window, QColor(236, 240, 244));
    top.setPalette(palette);
    top.resize(375, 667);
    auto* layout = new QVBoxLayout(&top);
    layout->setContentsMargins(16, 24, 16, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("My Orders"), &top);
    QFont titleFont = font;
    titleFont.setPixelSize(24);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Order 1042 - two items"), &top));
    auto* field = new QLineEdit(QStringLiteral("Search orders"), &top);
    layout->addWidget(field);
    auto* host = new HostWidget(&top);
    // The stretch of 1 gives the host widget all the height that the title, the label and the
    // field leave over.
    layout->addWidget(host, 1);
    top.show();
    host->window().setBackgroundColor(Color(QColor(255, 255, 255)));

    auto controller = ORVInAppNotificationViewController::initWithMessage(
        message(QStringLiteral("Ada Lovelace"),
                QStringLiteral("Your order has shipped and arrives tomorrow between 9 and 12. Reply here if that does "
                               "not suit you.")),
        picture(), nullptr);
    // The same 375 by 667 as the host's window, so the overlay covers it exactly.
    auto window = ORVInAppNotificationWindow::initWithFrame(QRectF(0, 0, 375, 667));
    window->setWindowLevel(WindowLevelAlert);
    window->setRootViewController(controller);
    {
        // The overlay lives in its own block, so it is gone before the windows it connects and
        // before the clock is reset.
        OverlayWindow overlay(window);
        overlay.show();
        kit::testing::flush();
        QApplication::processEvents();
        // Renewed last, once the flush has brought the banner to rest and the pending Qt events
        // have been handled.
        overlay.renewMask();

        // Two pixels to the point: 375 by 667 becomes 750 by 1334, matched by the painter's scale
        // of 2.
        QImage image(750, 1334, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is filled before anything is drawn.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(2, 2);
        top.render(&painter);
        // The painter must let go of the image before the comparison reads it.
        painter.end();
        EXPECT_SCREENSHOT(image, "tests/ui/screenshots/in_app_banner_over_host.png");
    }
    Clock::setCurrent(nullptr);
}

} // namespace
