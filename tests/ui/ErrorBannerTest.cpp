// The error banner: frame sizing with its 30-point floor and two-line cap, the action button's
// place, and the delegate hearing each real change of visibility exactly once, after the fade.
#include "CellFixtures.h"

#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "support/Screenshot.h"
#include "ui/conversation/ORVErrorMessageOverlay.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace orv::platform::kit;
using orv::platform::kit::testing::advance;
using orv::platform::kit::testing::flush;

namespace {

// Keeps each callback as an (isHidden, animated) pair in arrival order, so a test can check both
// how many reports came and what each one said.
class RecordingOverlayDelegate : public ORVErrorMessageOverlayDelegate {
public:
    void errorMessageOverlayChangedWithIsHidden(ORVErrorMessageOverlay&, bool isHidden, bool animated) override {
        changes.emplace_back(isHidden, animated);
    }
    std::vector<std::pair<bool, bool>> changes;
};

std::shared_ptr<Button> retryButton() {
    auto button = make<Button>(ButtonTypeSystem);
    button->setTitle(QStringLiteral("Retry"));
    return button;
}

class ErrorBanner : public orv::test::KitFixture {
protected:
    void SetUp() override {
        // The base SetUp runs first because the window used below comes from it.
        KitFixture::SetUp();
        banner = ORVErrorMessageOverlay::initWithConstraints();
        banner->setFrame(QRectF(0, 64, 375, 30));
        banner->setDelegate(delegate);
        window->addSubview(banner);
    }

    std::shared_ptr<ORVErrorMessageOverlay> banner;
    // Created together with the fixture, so it exists before SetUp hands it to the banner, and
    // this reference keeps it alive through the test.
    std::shared_ptr<RecordingOverlayDelegate> delegate = std::make_shared<RecordingOverlayDelegate>();
};

} // namespace

TEST(ErrorBannerSizing, OneLineIsThirtyPointsAndLongerTextsStopAtTwoLines) {
    auto banner = make<ORVErrorMessageOverlay>();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->textLabel()->numberOfLines(), 2);
    // The height starts at zero, so the 30 checked below has to come from sizeToFit, while the
    // origin and the width of 320 must survive it.
    banner->setFrame(QRectF(0, 64, 320, 0));
    banner->textLabel()->setText(QStringLiteral("No Internet connection"));
    banner->sizeToFit();
    EXPECT_EQ(banner->frame(), QRectF(0, 64, 320, 30));
    EXPECT_EQ(banner->textLabel()->frame(), QRectF(0, 0, 320, 30));

    const QString twoLines = QStringLiteral("An error occurred while processing your action. Please try again.");
    banner->textLabel()->setText(twoLines);
    banner->sizeToFit();
    const double twoLineHeight = banner->frame().height();
    // The expected height is measured from the label at the same width with practically unlimited
    // height, so the check does not depend on font metrics. A measured 36 would give 36, a
    // measured 24 would give 30.
    EXPECT_DOUBLE_EQ(twoLineHeight, std::max(30.0, banner->textLabel()->sizeThatFits(QSizeF(320, 1e9)).height()));
    EXPECT_DOUBLE_EQ(banner->textLabel()->frame().height(), twoLineHeight);

    banner->textLabel()->setText(twoLines + QLatin1Char(' ') + twoLines + QLatin1Char(' ') + twoLines);
    banner->sizeToFit();
    EXPECT_DOUBLE_EQ(banner->frame().height(), twoLineHeight);
    EXPECT_EQ(banner->frame().topLeft(), QPointF(0, 64));
}

TEST_F(ErrorBanner, StartsHiddenAndShowsOnceWithTheButtonAtTheTrailingEdge) {
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(banner->alpha(), 0);
    auto button = retryButton();
    banner->showWithText(QStringLiteral("Could not load"), button, false);
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->alpha(), 1);
    // No time passes before this check, because a show without animation reports within the call.
    // ASSERT ends the test on a wrong count, before changes[0] could read past the end.
    ASSERT_EQ(delegate->changes.size(), 1u);
    EXPECT_EQ(delegate->changes[0], std::make_pair(false, false));

    // Layout is forced before the button's frame is read. The right edge must then be at 375 - 15
    // = 360 and the centre at half of the 30-point height.
    window->layoutIfNeeded();
    const QRectF frame = button->frame();
    EXPECT_DOUBLE_EQ(frame.right(), 375 - 15);
    EXPECT_DOUBLE_EQ(frame.center().y(), 15);
    EXPECT_EQ(button->titleColor(), Color::white());
    EXPECT_EQ(banner->textLabel()->frame(), QRectF(0, 0, 375, 30));

    // Visible already: the text changes, the old button goes, the delegate hears nothing.
    banner->showWithText(QStringLiteral("Still failing"), nullptr, true);
    flush();
    EXPECT_EQ(banner->textLabel()->text(), QStringLiteral("Still failing"));
    // The test still holds the old button, so its superview can be read after the banner has
    // dropped it.
    EXPECT_EQ(button->superview(), nullptr);
    EXPECT_FALSE(banner->actionButton());
    EXPECT_EQ(delegate->changes.size(), 1u);
}

TEST_F(ErrorBanner, AnimatedChangesReportAfterTheFadeAndHidingTwiceReportsOnce) {
    // While this object lives, fades take time on the fixture's clock, so the test can look at the
    // banner in mid-fade.
    orv::platform::kit::testing::RealMotion motion;
    banner->showWithText(QStringLiteral("Reconnecting..."), nullptr, true);
    EXPECT_FALSE(banner->isHidden());
    advance(*clock, 150);
    EXPECT_TRUE(delegate->changes.empty());
    advance(*clock, 300);
    ASSERT_EQ(delegate->changes.size(), 1u);
    EXPECT_EQ(delegate->changes[0], std::make_pair(false, true));

    banner->hideAnimated(true);
    advance(*clock, 200);
    // The two directions differ: a show clears the hidden flag at the start of its fade, but a
    // hide sets it only at the end, so the banner still counts as visible here.
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(delegate->changes.size(), 1u);
    advance(*clock, 300);
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(banner->alpha(), 0);
    ASSERT_EQ(delegate->changes.size(), 2u);
    EXPECT_EQ(delegate->changes[1], std::make_pair(true, true));

    banner->hideAnimated(true);
    banner->hideAnimated(false);
    // Time runs on after the two redundant hides so that a late report from either would be
    // counted.
    advance(*clock, 500);
    EXPECT_EQ(delegate->changes.size(), 2u);
}

TEST_F(ErrorBanner, ChangesDuringTheFadeOutReportOnceAndAShowCallsItOff) {
    orv::platform::kit::testing::RealMotion motion;
    banner->showWithText(QStringLiteral("No Internet connection"), nullptr, false);
    ASSERT_EQ(delegate->changes.size(), 1u);

    // Hidden twice while the first fade runs: one report.
    banner->hideAnimated(true);
    advance(*clock, 100);
    banner->hideAnimated(true);
    // Long enough for the fade to end even if the second hide had restarted it.
    advance(*clock, 600);
    EXPECT_TRUE(banner->isHidden());
    ASSERT_EQ(delegate->changes.size(), 2u);
    EXPECT_EQ(delegate->changes[1], std::make_pair(true, true));

    // Shown again while it fades out: it stays, and its owner was never told it hid.
    banner->showWithText(QStringLiteral("No Internet connection"), nullptr, false);
    banner->hideAnimated(true);
    advance(*clock, 100);
    // The owner still believes the banner is visible, so this show adds no report. The last entry
    // stays the (false, false) of the earlier show, not (false, true).
    banner->showWithText(QStringLiteral("Unable to load conversations"), retryButton(), true);
    // Runs well past the end of the abandoned fade, whose completion must neither hide the banner
    // nor report.
    advance(*clock, 1000);
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->alpha(), 1);
    EXPECT_NE(banner->actionButton(), nullptr);
    ASSERT_EQ(delegate->changes.size(), 3u);
    EXPECT_EQ(delegate->changes[2], std::make_pair(false, false));

    // A hide at once during a fade reports once, at once.
    banner->hideAnimated(true);
    // The single report carries the flag of this second call: (true, false), where the interrupted
    // fade would have given (true, true).
    banner->hideAnimated(false);
    EXPECT_TRUE(banner->isHidden());
    advance(*clock, 600);
    ASSERT_EQ(delegate->changes.size(), 4u);
    EXPECT_EQ(delegate->changes[3], std::make_pair(true, false));
}

TEST(ErrorBannerScreenshot, MessageWithAButton) {
    auto window = Window::make(QSizeF(375, 80));
    window->setBackgroundColor(Color::white());
    auto banner = ORVErrorMessageOverlay::initWithConstraints();
    banner->setFrame(QRectF(0, 10, 375, 30));
    window->addSubview(banner);
    banner->showWithText(QStringLiteral("No Internet connection"), retryButton(), false);
    auto frameBased = make<ORVErrorMessageOverlay>();
    frameBased->setFrame(QRectF(0, 44, 375, 0));
    frameBased->textLabel()->setText(QStringLiteral("Reconnecting..."));
    // Grows the zero height to the 30-point floor, so this banner covers 44 to 74, below the first
    // one at 10 to 40 and inside the 80-point window.
    frameBased->sizeToFit();
    window->addSubview(frameBased);
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/ui/screenshots/error-banner.png");
}
