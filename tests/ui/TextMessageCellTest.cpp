// The text message cell: the bubble around text and buttons, against the row height the list
// computes without a cell; the buttons' looks; link and button taps.
#include "CellFixtures.h"

#include "platform/app/UrlOpener.h"
#include "platform/kit/Label.h"
#include "platform/kit/Screen.h"
#include "platform/kit/TextView.h"
#include "ui/conversation/ORVActionButton.h"
#include "ui/conversation/ORVMVTextMessageCell.h"
#include "ui/conversation/ORVRoundedRectView.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include <gtest/gtest.h>

using namespace orv::platform::kit;
using orv::test::CellFixture;
using orv::test::makeAction;
using orv::test::TestRow;

namespace {

// The fixture keeps one cell for the whole test. A test makes a message with row(), lays it out
// with layOut() and then reads the frames. The expected height comes from rowHeight(), which asks
// the static height method and the text factory but not the cell, so the two ways of computing a
// height check each other.
class TextCell : public CellFixture {
protected:
    std::shared_ptr<TestRow> row(const QString& text, QList<ORVMessageActionPtr> actions = {}) {
        auto made = std::make_shared<TestRow>();
        made->body = text;
        made->rowActions = std::move(actions);
        made->sentAt = now();
        return made;
    }
    // The limit applies to the text, not to the bubble. The bubble adds 10 on either side, so with
    // 245 it can grow to 265 inside the 400 handed to place().
    void layOut(const std::shared_ptr<TestRow>& message, double maxWidth = 245) {
        cell->setMessageMaxWidth(maxWidth);
        place(*cell, message, 400);
    }
    //! The row height the list gives a message with this text and these actions.
    double rowHeight(const TestRow& message, double maxWidth) {
        const double extra = ORVMVTextMessageCell::extraHeightForMessage(&message, maxWidth);
        // Text of spaces alone counts as no text. The row is then as high as the extra height
        // alone, with no text height and no 18 added.
        if (ORVTextViewVendingMachine::textForMessage(&message).trimmed().isEmpty()) {
            return extra;
        }
        // The 18 is the 9 above the text and the 9 below it. With text of height h and one button
        // 40 high, the extra is 13 + 40 = 53 and the row is h + 71. Without text the extra also
        // carries the closing 9 itself.
        return factory->sizeForMessage(&message, maxWidth).height() + 18 + extra;
    }
    // The cell hides the buttons it does not need and keeps them, so actionButtons() can hold more
    // than the message has actions. The pointers returned here stay owned by the cell.
    std::vector<ORVActionButton*> visibleButtons() const {
        std::vector<ORVActionButton*> shown;
        for (const auto& button : cell->actionButtons()) {
            if (!button->isHidden()) {
                shown.push_back(button.get());
            }
        }
        return shown;
    }

    // This has to stand above the cell: members are initialized in the order of declaration, and
    // the cell's initializer passes the factory on. Sharing it also means that rowHeight() and the
    // cell measure text with the same object.
    std::shared_ptr<ORVTextViewVendingMachine> factory = std::make_shared<ORVTextViewVendingMachine>();
    std::shared_ptr<ORVMVTextMessageCell> cell =
        make<ORVMVTextMessageCell>(ORVMVTextMessageCell::ReuseIdentifier, factory);
};

TEST_F(TextCell, SizesTheBubbleAsTheListMeasuresTheRow) {
    const QString texts[] = {
        QStringLiteral("Hi"),
        QStringLiteral("A longer message that certainly wraps onto a few lines at these widths"),
        QStringLiteral("Two\nparagraphs and a link https://example.com/path"),
    };
    const double widths[] = {245, 180};
    const QList<QList<ORVMessageActionPtr>> actionSets = {
        {},
        {makeAction(ORVMessageActionTypePostback, QStringLiteral("Yes"))},
        {makeAction(ORVMessageActionTypeLink, QStringLiteral("Open the page")),
            makeAction(ORVMessageActionTypeWebview, QStringLiteral("A button title long enough to wrap twice"))},
    };
    for (const QString& text : texts) {
        for (double width : widths) {
            // The sets have none, one and two actions and form the innermost loop, so the same
            // cell goes through growing and shrinking button counts. A button left visible from
            // the layout before would break the count below.
            for (const auto& actions : actionSets) {
                SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width) + " with "
                    + std::to_string(actions.size()) + " actions");
                auto message = row(text, actions);
                layOut(message, width);
                const QRectF bubble = cell->bubbleView()->frame();
                const QRectF textFrame = cell->textView()->frame();
                EXPECT_EQ(textFrame.topLeft(), QPointF(10, 9));
                EXPECT_LE(textFrame.width(), width);
                EXPECT_EQ(bubble.x(), 0);
                EXPECT_EQ(bubble.height(), rowHeight(*message, width));
                const auto buttons = visibleButtons();
                // This stops the test on a mismatch, because buttons.back() further down needs at
                // least one button.
                ASSERT_EQ(buttons.size(), size_t(actions.size()));
                if (actions.isEmpty()) {
                    EXPECT_EQ(bubble.width(), textFrame.width() + 20);
                    continue;
                }
                // With buttons the bubble no longer just hugs its text: it is at least 150 wide
                // and at most the text limit plus both margins, which is 200 for a limit of 180.
                EXPECT_GE(bubble.width(), 150);
                EXPECT_LE(bubble.width(), width + 20);
                // The expected top edge moves down button by button: 13 below the text, then 7
                // after each button. For text ending at 28 and two buttons 40 high, they span 41
                // to 81 and 88 to 128, and the bubble ends at 137.
                double top = textFrame.bottom() + 13;
                for (ORVActionButton* button : buttons) {
                    EXPECT_EQ(button->frame().topLeft(), QPointF(10, top));
                    EXPECT_EQ(button->frame().width(), bubble.width() - 20);
                    // Only a lower bound is checked, since a title that wraps may make its button
                    // higher than 40.
                    EXPECT_GE(button->frame().height(), 40);
                    top = button->frame().bottom() + 7;
                }
                EXPECT_EQ(bubble.height(), buttons.back()->frame().bottom() + 9);
            }
        }
    }
}

TEST_F(TextCell, GivesAOneWordTextWithAButtonTheMinimumWidth) {
    layOut(row(QStringLiteral("Hi"), {makeAction(ORVMessageActionTypePostback, QStringLiteral("Ok"))}));
    // The text is too narrow to set the width, so the minimum of 150 applies, and the button gets
    // 150 - 20 = 130.
    EXPECT_EQ(cell->bubbleView()->frame().width(), 150);
    const auto buttons = visibleButtons();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->frame().height(), 40);
    EXPECT_EQ(buttons[0]->frame().y(), cell->textView()->frame().bottom() + 13);
    EXPECT_EQ(buttons[0]->frame().width(), 130);
    EXPECT_EQ(buttons[0]->cornerRadius(), 9);
}

// One quick reply or location request among the actions is enough to hide the link button that
// stands before it. The extra height must drop to 0 along with it, or the row would keep an empty
// strip under the text.
TEST_F(TextCell, ShowsNoButtonsBesideQuickRepliesOrALocationRequest) {
    for (const QString& type : {ORVMessageActionTypeReply, ORVMessageActionTypeLocationRequest}) {
        auto message = row(QStringLiteral("Pick one"),
            {makeAction(ORVMessageActionTypeLink, QStringLiteral("Page")), makeAction(type, QStringLiteral("A"))});
        layOut(message);
        EXPECT_TRUE(visibleButtons().empty());
        EXPECT_EQ(ORVMVTextMessageCell::extraHeightForMessage(message.get(), 245), 0);
        // The minimum width of 150 belongs to visible buttons, so here the bubble follows its text
        // again.
        EXPECT_EQ(cell->bubbleView()->frame().width(), cell->textView()->frame().width() + 20);
    }
}

TEST_F(TextCell, StartsTheButtonsAtTheTopWithoutText) {
    auto message = row(QStringLiteral("   "), {makeAction(ORVMessageActionTypePostback, QStringLiteral("One")),
                                                 makeAction(ORVMessageActionTypePostback, QStringLiteral("Two"))});
    layOut(message);
    const auto buttons = visibleButtons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(cell->textView()->frame().height(), 0);
    // The top margin of 9 falls away together with the text: the first button starts at 13, not at
    // 9 + 0 + 13 = 22.
    EXPECT_EQ(buttons[0]->frame().y(), 13);
    EXPECT_EQ(buttons[1]->frame().y(), buttons[0]->frame().bottom() + 7);
    const double heights = buttons[0]->frame().height() + buttons[1]->frame().height();
    // With no text the extra height is the whole row. Two buttons 40 high give 13 + 80 + 7 + 9 =
    // 109, and the bubble must come to the same number.
    EXPECT_EQ(ORVMVTextMessageCell::extraHeightForMessage(message.get(), 245), 13 + heights + 7 + 9);
    EXPECT_EQ(cell->bubbleView()->frame().height(), 13 + heights + 7 + 9);

    // A type shown by its fallback counts as text, in the height as in the layout.
    auto form = row(QString(), {makeAction(ORVMessageActionTypePostback, QStringLiteral("One"))});
    // The body is a null string here, so the fallback is the only source of text. If the height
    // method looked at the body alone, it would take the branch without text and disagree with the
    // layout.
    form->kind = QStringLiteral("form");
    form->fallback = QStringLiteral("Open the form");
    layOut(form);
    EXPECT_EQ(cell->bubbleView()->frame().height(),
        factory->sizeForMessage(form.get(), 245).height() + 18
            + ORVMVTextMessageCell::extraHeightForMessage(form.get(), 245));
}

TEST_F(TextCell, DrawsAPaidPurchaseGreyAndDisabled) {
    auto message = row(QStringLiteral("Your order"), {makeAction(ORVMessageActionTypeBuy, QStringLiteral("Buy"), ORVMessageActionStatePaid),
                                                          makeAction(ORVMessageActionTypeBuy, QStringLiteral("Buy"))});
    layOut(message);
    const auto buttons = visibleButtons();
    ASSERT_EQ(buttons.size(), 2u);
    // The paid state replaces the action's own title, "Buy", while the second action without that
    // state keeps it. The two together show that the look follows each action's state and not its
    // type.
    EXPECT_EQ(buttons[0]->title(), QStringLiteral("Payment Completed"));
    EXPECT_FALSE(buttons[0]->isEnabled());
    EXPECT_EQ(buttons[0]->borderWidth(), 1);
    EXPECT_EQ(buttons[0]->titleColor(), Color(QColor(178, 178, 178)));
    EXPECT_EQ(buttons[0]->titleLabel()->font(), Font::system(16));   // a wide screen
    EXPECT_EQ(buttons[1]->title(), QStringLiteral("Buy"));
    EXPECT_TRUE(buttons[1]->isEnabled());
    EXPECT_EQ(buttons[1]->borderWidth(), 0);
    EXPECT_EQ(buttons[1]->titleLabel()->font(), Font::system(16, Font::Medium));

    // The font depends on the screen as well as on the action: at a width of 320 the paid title
    // drops from 16 to 14.
    Screen::main().setBounds(QRectF(0, 0, 320, 568));
    EXPECT_EQ(ORVMVTextMessageCell::fontForAction(message->rowActions[0]), Font::system(14));
    // The main screen is shared by the tests in the process, so the narrow bounds must not outlast
    // this one.
    Screen::main().setBounds(std::nullopt);
}

TEST_F(TextCell, MirrorsTheProcessingStateAndReusesItsButtons) {
    auto busy = makeAction(ORVMessageActionTypePostback, QStringLiteral("Go"));
    busy->setUiState(ORVMessageActionUIStateProcessing);
    auto message = row(QStringLiteral("Three"), {busy, makeAction(ORVMessageActionTypePostback, QStringLiteral("B")),
                                                     makeAction(ORVMessageActionTypePostback, QStringLiteral("C"))});
    layOut(message);
    ASSERT_EQ(cell->actionButtons().size(), 3u);
    EXPECT_TRUE(cell->actionButtons()[0]->activityIndicator()->isAnimating());
    EXPECT_FALSE(cell->actionButtons()[1]->activityIndicator()->isAnimating());

    busy->setUiState(QString());
    // The state lives on the action, and the test lays the message out again before it reads the
    // indicator.
    layOut(message);
    EXPECT_FALSE(cell->actionButtons()[0]->activityIndicator()->isAnimating());

    auto one = row(QStringLiteral("One"), {makeAction(ORVMessageActionTypePostback, QStringLiteral("Only"))});
    cell->prepareForReuse();
    layOut(one);
    // Going from three actions to one keeps all three buttons and hides two of them.
    EXPECT_EQ(cell->actionButtons().size(), 3u);
    EXPECT_EQ(visibleButtons().size(), 1u);
    // A reused button must carry the new row's action, or a tap would report one from the message
    // shown before.
    EXPECT_EQ(visibleButtons()[0]->action(), one->rowActions[0]);
}

TEST_F(TextCell, StandsBesideTheAvatarItHolds) {
    QImage avatar(8, 8, QImage::Format_ARGB32);
    avatar.fill(Qt::blue);
    cell->onImageLoaded(avatar);
    // The test gives up its own reference to the pixels. QImage shares its data, so the avatar
    // lives on only if the cell holds it.
    avatar = QImage();
    auto message = row(QStringLiteral("Hi"));
    layOut(message);
    // The avatar moves the bubble to 42, and the text keeps its margin of 10 inside it, at 52.
    // Both frames are in the same coordinates.
    EXPECT_EQ(cell->bubbleView()->frame().x(), 42);
    EXPECT_EQ(cell->textView()->frame().x(), 52);
    EXPECT_EQ(cell->bubbleView()->frame().height(), 37);
    // Laid out again later, the bubble stays beside the avatar.
    layOut(message);
    EXPECT_EQ(cell->bubbleView()->frame().x(), 42);

    // The image is still loaded, but a message of the user's own has no avatar beside it, so the
    // bubble returns to 0.
    message->own = true;
    layOut(message);
    EXPECT_EQ(cell->bubbleView()->frame().x(), 0);
}

TEST_F(TextCell, FillsAFixedWidthExactly) {
    auto message = row(QStringLiteral("Short"),
        {makeAction(ORVMessageActionTypePostback, QStringLiteral("A very long title that has to wrap somewhere"))});
    cell->setMessage(message);
    cell->setMessageMaxWidth(245);
    // A fixed width is a demand and not a limit: "Short" would need less, yet its text view is 240
    // wide and the bubble 240 + 20.
    cell->layoutContentWithFixedWidth(240);
    EXPECT_EQ(cell->textView()->frame().width(), 240);
    EXPECT_EQ(cell->bubbleView()->frame().width(), 260);
    ASSERT_EQ(visibleButtons().size(), 1u);
    EXPECT_EQ(visibleButtons()[0]->frame().width(), 240);

    // The photo cell puts it all under its image.
    const double textY = cell->textView()->frame().y();
    const double buttonY = visibleButtons()[0]->frame().y();
    // Text and button move down by the same 160, the bottom edge of the image, so the gap between
    // them is unchanged.
    cell->adjustContentBelowFrame(QRectF(0, 0, 240, 160));
    EXPECT_EQ(cell->textView()->frame().y(), textY + 160);
    EXPECT_EQ(visibleButtons()[0]->frame().y(), buttonY + 160);
}

TEST_F(TextCell, HandsLinksOfTheAllowedSchemesOnly) {
    std::vector<QUrl> opened;
    orv::platform::UrlOpener::setRecorderForTesting([&](const QUrl& url) { opened.push_back(url); });
    auto delegate = std::make_shared<orv::test::RecordingCellDelegate>();
    cell->setDelegate(delegate);
    layOut(row(QStringLiteral("see https://example.com")));
    TextView& text = *cell->textView();
    const QUrl https(QStringLiteral("https://example.com"));

    // The delegate takes an allowed link; the view does not open it.
    EXPECT_FALSE(cell->shouldInteractWithUrl(text, https, {}));
    EXPECT_EQ(delegate->links, std::vector<QUrl>{https});
    // Without the delegate taking it, the link opens outside.
    delegate->takesLinks = false;
    EXPECT_TRUE(cell->shouldInteractWithUrl(text, https, {}));
    // Any other scheme does nothing at all.
    for (const char* other : {"file:///etc/passwd", "javascript:alert(1)", "myapp://open"}) {
        EXPECT_FALSE(cell->shouldInteractWithUrl(text, QUrl(QString::fromLatin1(other)), {})) << other;
    }
    // The count covers the https link twice, once taken and once declined. The three other schemes
    // never got as far as the delegate.
    EXPECT_EQ(delegate->links.size(), 2u);

    // A real tap on the detected link reaches the delegate.
    delegate->takesLinks = true;
    // Converting to a null view gives window coordinates, which tap() works with.
    const QRectF textFrame = text.convertRect(text.bounds(), nullptr);
    // Five points from the left edge lies the word "see", which is no link, so the count stays at
    // 2. The next tap, near the right edge, lands on the address.
    tap(QPointF(textFrame.left() + 5, textFrame.center().y()));
    EXPECT_EQ(delegate->links.size(), 2u);
    tap(QPointF(textFrame.right() - 10, textFrame.center().y()));
    EXPECT_EQ(delegate->links.size(), 3u);
    // Nothing was opened even for the declined link, since shouldInteractWithUrl only answers and
    // leaves the opening to the text view.
    EXPECT_TRUE(opened.empty());
    // The recorder refers to a local vector and has to be removed before that vector goes.
    orv::platform::UrlOpener::setRecorderForTesting({});
}

TEST_F(TextCell, ReportsButtonTaps) {
    auto delegate = std::make_shared<orv::test::RecordingCellDelegate>();
    cell->setDelegate(delegate);
    auto message = row(QStringLiteral("Hi"), {makeAction(ORVMessageActionTypePostback, QStringLiteral("Go"))});
    layOut(message);
    // at() throws when no button is visible, so the test fails there instead of reading past the
    // end.
    ORVActionButton* button = visibleButtons().at(0);
    tap(button->convertRect(button->bounds(), nullptr).center());
    ASSERT_EQ(delegate->actions.size(), 1u);
    // The delegate gets the action that the row itself holds, so it can be matched to the message.
    EXPECT_EQ(delegate->actions[0], message->rowActions[0]);
}

} // namespace
