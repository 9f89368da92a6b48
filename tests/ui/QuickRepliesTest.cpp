// Quick replies: the pill's width rules and icons, rows that hang from the right edge, the
// row-break boundary, and taps reaching the delegate.
#include "CellFixtures.h"

#include "foundation/ORVLookHelpers.h"
#include "platform/kit/Font.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "support/Screenshot.h"
#include "ui/conversation/ORVRepliesView.h"
#include "ui/conversation/ORVReplyButton.h"

#include <gtest/gtest.h>

#include <QJsonObject>

using namespace orv::platform::kit;
using orv::test::makeAction;

namespace {

const Color Accent = Color(QColor(0, 125, 255));

// Builds the action from a dictionary because an icon address has to be set, which the plain
// makeAction calls here do not do. The text doubles as the id, so distinct texts give distinct
// ids.
ORVMessageActionPtr replyWithIcon(const QString& type, const QString& text, const QString& iconUrl) {
    return ORVMessageAction::initWithDictionary(QJsonObject{{QStringLiteral("_id"), text},
        {QStringLiteral("type"), type}, {QStringLiteral("text"), text}, {QStringLiteral("iconUrl"), iconUrl}});
}

// Measures a title the way the pill is expected to, so the tests need no font-dependent numbers.
// The font here must stay equal to the button's title font, or the width checks fail. The huge
// bounds keep the title from wrapping or being cut.
double titleWidth(const QString& text) {
    auto label = make<Label>();
    label->setFont(Font::system(16, Font::Medium));
    label->setText(text);
    return label->sizeThatFits(QSizeF(1e6, 1e6)).width();
}

std::vector<ORVMessageActionPtr> replies(int count) {
    std::vector<ORVMessageActionPtr> actions;
    for (int i = 0; i < count; ++i) {
        actions.push_back(makeAction(ORVMessageActionTypeReply, QStringLiteral("Reply %1").arg(i + 1)));
    }
    return actions;
}

// The width has to be set before any replies are, because it caps the buttons as they are made.
// The height starts at 0 and is left to sizeToFit.
std::shared_ptr<ORVRepliesView> repliesView(double width) {
    auto view = make<ORVRepliesView>(Accent);
    view->setFrame(QRectF(0, 0, width, 0));
    return view;
}

//! Gives every button a width and lays the view out again.
void setButtonWidths(ORVRepliesView& view, const std::vector<double>& widths) {
    // Replaces the widths that came from titles, so the row tests do not depend on fonts. The
    // buttons must exist already: at() throws if there are more widths than buttons.
    for (size_t i = 0; i < widths.size(); ++i) {
        auto& button = *view.replyButtons().at(i);
        button.setFrame(QRectF(0, 0, widths[i], ORVReplyButton::Height));
    }
    // Called directly so the new widths take effect at once, without waiting for a layout pass.
    view.layoutSubviews();
}

class RecordingRepliesDelegate : public ORVRepliesViewDelegate {
public:
    void repliesViewDidSelectReply(ORVRepliesView&, const ORVMessageActionPtr& reply) override {
        selected.push_back(reply);
    }
    std::vector<ORVMessageActionPtr> selected;
};

} // namespace

// The pill is the title plus 14, raised to at least 60 and then capped at the available width
// minus 14. The cap wins over the minimum: 200 gives 186, while 10 gives -4, which becomes 0 and
// not 60.
TEST(ReplyButton, WidthIsTheTitlePlusAllowanceWithinTheLimits) {
    const QString longTitle = QStringLiteral("A reply whose title is far too long for the row it sits in");
    struct Case {
        QString title;
        double maxWidth;
        double expected;
    } cases[] = {
        {QStringLiteral("Yes please, thanks"), 375, titleWidth(QStringLiteral("Yes please, thanks")) + 14},
        {QStringLiteral("i"), 375, 60},  // a short title still makes the minimum pill
        {QString(), 375, 60},
        {longTitle, 200, 186},           // capped so it fits a row on its own
        {longTitle, 10, 0},              // never a negative width
    };
    for (const auto& c : cases) {
        auto button = ORVReplyButton::replyButtonWithAction(makeAction(ORVMessageActionTypeReply, c.title), Accent,
            c.maxWidth);
        EXPECT_DOUBLE_EQ(button->frame().width(), c.expected) << c.title.toStdString() << " in " << c.maxWidth;
        EXPECT_DOUBLE_EQ(button->frame().height(), 40);
        EXPECT_EQ(button->titleLabel()->lineBreakMode(), LineBreakByTruncatingTail);
    }
}

// A location request gets an icon with or without an address, whereas a reply needs an address
// that is more than white space.
TEST(ReplyButton, IconOnlyForLocationRequestsAndNonBlankIconUrls) {
    struct Case {
        QString type;
        QString iconUrl;
        bool hasIcon;
    } cases[] = {
        {ORVMessageActionTypeLocationRequest, QString(), true},
        {ORVMessageActionTypeLocationRequest, QStringLiteral("https://example.com/i.png"), true},
        {ORVMessageActionTypeReply, QStringLiteral("https://example.com/i.png"), true},
        {ORVMessageActionTypeReply, QStringLiteral("   \t "), false},
        {ORVMessageActionTypeReply, QString(), false},
    };
    const QString title = QStringLiteral("Where am I");
    // The same rule as for any pill without an icon, minimum included, so the check holds however
    // wide the font makes the title.
    const double plain = std::max(60.0, titleWidth(title) + 14);
    for (const auto& c : cases) {
        auto button = ORVReplyButton::replyButtonWithAction(replyWithIcon(c.type, title, c.iconUrl), Accent, 375);
        SCOPED_TRACE(c.type.toStdString() + " '" + c.iconUrl.toStdString() + "'");
        // Asserted because the icon view is dereferenced next.
        ASSERT_EQ(button->iconImageView() != nullptr, c.hasIcon);
        if (c.hasIcon) {
            EXPECT_EQ(button->iconImageView()->frame(), QRectF(4, 4, 32, 32));
            // The title moves right by 36, the icon's 4-point margin plus its 32-point side. The
            // pill's width grows by the same 36.
            EXPECT_EQ(button->titleEdgeInsets(), (EdgeInsets{0, 36, 0, 0}));
            EXPECT_DOUBLE_EQ(button->frame().width(), std::max(60.0, titleWidth(title) + 36 + 14));
        } else {
            EXPECT_DOUBLE_EQ(button->frame().width(), plain);
        }
    }
    auto location = ORVReplyButton::replyButtonWithAction(
        makeAction(ORVMessageActionTypeLocationRequest, title), Accent, 375);
    // A template image is drawn in the tint colour, which lets the icon change colour together
    // with the title on highlight.
    EXPECT_EQ(location->iconImageView()->image().renderingMode(), ImageRenderingModeAlwaysTemplate);
    EXPECT_FALSE(location->iconImageView()->image().isNull());
}

TEST(ReplyButton, HighlightSwapsTheFill) {
    // A location request has an icon without needing an address, so the tint can be checked along
    // with the fill and title.
    auto button = ORVReplyButton::replyButtonWithAction(
        makeAction(ORVMessageActionTypeLocationRequest, QStringLiteral("Share")), Accent, 375);
    EXPECT_EQ(button->backgroundColor(), ORVSaturatedColorForColor(Accent));
    EXPECT_EQ(button->borderColor(), Accent);
    EXPECT_DOUBLE_EQ(button->borderWidth(), 1);
    EXPECT_DOUBLE_EQ(button->cornerRadius(), 9);
    button->setHighlighted(true);
    EXPECT_EQ(button->backgroundColor(), Accent);
    EXPECT_EQ(button->titleLabel()->textColor(), Color::white());
    EXPECT_EQ(button->iconImageView()->tintColor(), ORVSaturatedColorForColor(Accent));
    // Releasing has to restore all three colours, not just the fill.
    button->setHighlighted(false);
    EXPECT_EQ(button->backgroundColor(), ORVSaturatedColorForColor(Accent));
    EXPECT_EQ(button->titleLabel()->textColor(), Accent);
    EXPECT_EQ(button->iconImageView()->tintColor(), Accent);
}

// Each button takes its width plus 7, and a row breaks only when the sum exceeds the view's width:
// 321 fits in 321 but not in 320. Rows are packed from the right, the last button ending 7 points
// short of the edge, as in 213 + 100 = 320 - 7.
TEST(RepliesView, RowsBreakWhenTheStepsExceedTheWidth) {
    // In the fractional case the right edges are 375 - 7 = 368 and 159.4 + 80.6 = 240. They are
    // 128 apart, which is 120.4 + 7 rounded up. The 296-point button needs 303 of 300 points, so
    // it has a row to itself and starts at 300 - 7 - 296 = -3.
    struct Case {
        double width;
        std::vector<double> buttons;
        int rows;
        std::vector<QRectF> frames;
    } cases[] = {
        // Three 100-point buttons take 3 x 107 = 321 points.
        {321, {100, 100, 100}, 1, {{0, 7, 100, 40}, {107, 7, 100, 40}, {214, 7, 100, 40}}},
        {320, {100, 100, 100}, 2, {{106, 7, 100, 40}, {213, 7, 100, 40}, {213, 54, 100, 40}}},
        // Fractional widths: steps and origins keep whole points.
        {375, {80.6, 120.4}, 1, {{159.4, 7, 80.6, 40}, {247.6, 7, 120.4, 40}}},
        // An oversize button starts its own row; no blank band above it.
        {300, {296, 60}, 2, {{-3, 7, 296, 40}, {233, 54, 60, 40}}},
        {300, {60, 296}, 2, {{233, 7, 60, 40}, {-3, 54, 296, 40}}},
    };
    for (const auto& c : cases) {
        auto view = repliesView(c.width);
        view->setReplies(replies(int(c.buttons.size())));
        // Must follow setReplies, which makes the buttons being resized.
        setButtonWidths(*view, c.buttons);
        SCOPED_TRACE(c.width);
        EXPECT_EQ(view->rows(), c.rows);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(view->replyButtons()[i]->frame(), c.frames[i]) << "button " << i;
        }
        // A row takes 47 points, a 40-point button and the 7-point gap above it. This is also why
        // second-row buttons sit at 7 + 47 = 54.
        EXPECT_EQ(view->sizeThatFits(QSizeF(c.width, 0)), QSizeF(c.width, 47.0 * c.rows));
    }
}

TEST(RepliesView, EmptyAndReplacedReplies) {
    auto view = repliesView(375);
    // No rows exist until replies are first set. Setting an empty list still counts as one row, so
    // the view then fits to 47 points even with nothing in it.
    EXPECT_EQ(view->rows(), 0);
    view->setReplies({});
    EXPECT_EQ(view->rows(), 1);
    EXPECT_TRUE(view->subviews().empty());
    view->sizeToFit();
    EXPECT_EQ(view->frame().height(), 47);

    view->setReplies(replies(3));
    ASSERT_EQ(view->replyButtons().size(), 3u);
    EXPECT_EQ(view->subviews().size(), 3u);
    // The new replies replace the old ones: the earlier buttons must leave both the button list
    // and the view itself.
    view->setReplies(replies(1));
    ASSERT_EQ(view->replyButtons().size(), 1u);
    EXPECT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(view->replyButtons()[0]->action()->text(), QStringLiteral("Reply 1"));
    // Buttons are capped by the view's width at the time they are made.
    auto narrow = repliesView(100);
    narrow->setReplies({makeAction(ORVMessageActionTypeReply, QStringLiteral("A rather long quick reply"))});
    // 100 - 14 = 86, the cap for a title that is too long.
    EXPECT_DOUBLE_EQ(narrow->replyButtons()[0]->frame().width(), 86);
}

class RepliesTaps : public orv::test::KitFixture {};

TEST_F(RepliesTaps, TouchUpInsideReachesTheDelegateOnce) {
    auto view = repliesView(375);
    window->addSubview(view);
    const auto actions = replies(2);
    view->setReplies(actions);
    // The view is sized and laid out before the button's centre is read, so the point is where the
    // button really ends up.
    view->sizeToFit();
    window->layoutIfNeeded();
    // The view sits at the window's origin, so a frame inside it can be used directly as a window
    // point.
    const QPointF second = view->replyButtons()[1]->frame().center();

    tap(second);  // no delegate: nothing to tell, nothing breaks
    auto delegate = std::make_shared<RecordingRepliesDelegate>();
    view->setDelegate(delegate);
    tap(second);
    // Pressed and dragged off before lifting: no reply.
    drag(second, second + QPointF(0, 200));
    // One entry for three gestures: the tap before there was a delegate is not delivered later,
    // and the drag that ends 200 points below the button does not count.
    ASSERT_EQ(delegate->selected.size(), 1u);
    EXPECT_EQ(delegate->selected[0], actions[1]);
}

TEST(RepliesScreenshot, RowsOfPills) {
    // At 110 points the window has room for two rows, which take 2 x 47 = 94.
    auto window = Window::make(QSizeF(375, 110));
    window->setBackgroundColor(Color::white());
    auto view = repliesView(375);
    view->setReplies({makeAction(ORVMessageActionTypeReply, QStringLiteral("Yes")),
        makeAction(ORVMessageActionTypeReply, QStringLiteral("No thanks")),
        makeAction(ORVMessageActionTypeLocationRequest, QStringLiteral("Send my location")),
        makeAction(ORVMessageActionTypeReply, QStringLiteral("Talk to someone on the team"))});
    view->sizeToFit();
    window->addSubview(view);
    // One pill is highlighted so the picture shows both fills side by side.
    view->replyButtons()[1]->setHighlighted(true);
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/ui/screenshots/quick-replies.png");
}
