// The composer bar: its growth with the text, the Send button's states and the send flow, the
// 10,000-character gate, the starting text, the keyboard and showing or hiding the bar.
#include "MessagingFixture.h"

#include "ui/conversation/ORVMVPlaceholderedTextView.h"

#include "platform/core/NotificationCenter.h"
#include "platform/kit/Button.h"
#include "platform/kit/Font.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/Screen.h"

#include <cmath>

using namespace orv::platform::kit;
using orv::platform::NotificationCenter;
using orv::test::filler;
using orv::test::messagesFrom;
using orv::test::utc;

namespace {

// The tests type, tap and move the keyboard on a complete messaging view, and then read the bar's
// frames and the controller's log, in which the delegate calls appear in order as text.
class ComposerTest : public orv::test::MessagingFixture {
protected:
    // Three messages are shown before each test. A test that needs another set-up drops this
    // controller and calls show() again.
    void SetUp() override {
        MessagingFixture::SetUp();
        show([](auto& view) { view.rows = messagesFrom(utc(2026, 3, 4, 9, 0), 3); });
    }
    // Keyboard, notification centre and screen are shared by all tests in the process. They are
    // put back while the messaging view still exists, and only then does the base class clean up.
    void TearDown() override {
        Keyboard::shared().simulateHide(0);
        // A posted height difference is remembered until the next one arrives, so 0 is posted to
        // cancel what a test may have left behind.
        NotificationCenter::defaultCenter().post(ORVConversationScreenAndSubviewHeightDifference, nullptr,
            {{ORVConversationHeightDifferenceKey, 0.0}});
        Screen::main().setInterfaceOrientation(InterfaceOrientationPortrait);
        MessagingFixture::TearDown();
    }

    ORVMVPlaceholderedTextView& text() { return *composer().textView(); }
    Button& send() { return *composer().sendButton(); }

    //! The bar's height for a text: the measured text plus 16, within the limits, plus margins.
    double expectedBarHeight(const QString& value, double maxBar = 125) {
        TextAttributes attributes;
        attributes.font = Font::system(16);
        const double width = text().frame().width() - 8; // inside the text view's insets
        const double measured =
            std::ceil(float(AttributedString(value, attributes).boundingRect(QSizeF(width, maxBar - 15)).height() + 16));
        // The text view is held between 30 and the bar's limit less 15, and the margins add 15
        // again. In portrait a measured 100 gives a bar of 115, while 130 is cut to 110 and gives
        // the limit of 125. The smallest bar is 45.
        return std::clamp(measured, 30.0, maxBar - 15) + 15;
    }
};

TEST_F(ComposerTest, IsLaidOutAtTheBottomWithItsButtonsAndHairline) {
    // The window is 375 by 667 and the empty bar 45 high, so it starts at 622.
    EXPECT_EQ(composer().frame(), QRectF(0, 667 - 45, 375, 45));
    ASSERT_NE(composer().mediaButton(), nullptr);
    EXPECT_EQ(composer().mediaButton()->frame(), QRectF(0, 0, 40, 29));
    // The button's width follows from its title and font, so it is read from the view and the
    // other frames are checked relative to it.
    const double sendWidth = send().frame().width();
    EXPECT_EQ(send().frame(), QRectF(375 - sendWidth, -1, sendWidth, 29));
    EXPECT_EQ(text().frame(), QRectF(44, 7.5, 375 - 40 - 4 - sendWidth + 15 - 18, 30));
    EXPECT_EQ(composer().separatorView()->frame(), QRectF(0, 0, 375, 0.5));
    EXPECT_FALSE(send().isEnabled());
    EXPECT_FALSE(text().placeholderLabel()->isHidden());
    EXPECT_EQ(text().placeholderLabel()->text(), QStringLiteral("Type a message..."));
    // The rows end 8 above the bar, but the scroll indicator runs right down to it, so the two
    // insets differ by 8.
    EXPECT_EQ(table().contentInset().bottom, 45 + 8);
    EXPECT_EQ(table().scrollIndicatorInsets().bottom, 45);
}

TEST_F(ComposerTest, WithoutAMediaButtonTheTextStartsAtTheEdgeAndIsWider) {
    // Read before the controller is dropped, as the text view goes with it.
    const double withButton = text().frame().width();
    controller.reset();
    show([](auto& view) { view.mediaButton = false; });
    EXPECT_EQ(composer().mediaButton(), nullptr);
    EXPECT_EQ(text().frame().x(), 4);
    // The text begins at 4 instead of 44, and the 40 gained on the left go to its width; its right
    // edge stays in place.
    EXPECT_EQ(text().frame().width(), withButton + 40);
}

// After each inserted line, three values must move together: the bar's height, the text view's
// height and the table's bottom inset. If the inset lagged behind, the bar would cover the last
// messages.
TEST_F(ComposerTest, GrowsWithItsTextUpToItsLimitAndKeepsTheTableInsetInStep) {
    text().becomeFirstResponder();
    QString typed;
    double previous = 45;
    bool grew = false;
    for (int line = 0; line < 12; ++line) {
        // The first piece has no line break, so after twelve rounds there are exactly twelve
        // lines.
        const QString piece = line == 0 ? QStringLiteral("line") : QStringLiteral("\nline");
        ASSERT_TRUE(text().insertText(piece));
        typed += piece;
        const double height = composer().frame().height();
        EXPECT_EQ(height, expectedBarHeight(typed)) << line;
        EXPECT_GE(height, previous);
        grew = grew || height > previous;
        // The bottom edge stays fixed and the bar grows upwards.
        EXPECT_EQ(composer().frame().bottom(), 667);
        EXPECT_EQ(text().frame().height(), height - 15);
        EXPECT_EQ(table().contentInset().bottom, height + 8);
        previous = height;
    }
    // Without this the loop would also pass for a bar that stayed at 45, because the height is
    // only required not to shrink.
    EXPECT_TRUE(grew);
    EXPECT_EQ(composer().frame().height(), 125);
    // Beyond the limit the text scrolls inside, keeping the caret in view.
    EXPECT_GT(text().contentOffset().y(), 0);
    const QRectF caret = text().caretRect();
    EXPECT_LE(caret.bottom(), text().bounds().bottom() + 0.5);

    Screen::main().setInterfaceOrientation(InterfaceOrientationLandscapeLeft);
    // Landscape has a lower limit, 75 instead of 125. The text did not change, so the test asks
    // for the new frame itself.
    composer().reframeAnimated(false);
    EXPECT_EQ(composer().frame().height(), 75);
}

TEST_F(ComposerTest, MeasuresTheTextAtTheWidthInsideItsInsets) {
    // A line that fits the text view's width but not the width inside its insets wraps; the
    // bar must grow for the second line, or the text would be cut.
    TextAttributes attributes;
    attributes.font = Font::system(16);
    const double outer = text().frame().width();
    QString line;
    // Adds narrow letters one at a time until the next would no longer fit the outer width, which
    // gives a line just short of it.
    while (AttributedString(line + u'i', attributes).boundingRect(QSizeF(1e6, 1e6)).width() <= outer - 0.5)
        line += u'i';
    // Checks the premise: the line must be wider than the room inside the insets, 8 less than the
    // outer width, or it would not wrap and the test would show nothing.
    ASSERT_GT(AttributedString(line, attributes).boundingRect(QSizeF(1e6, 1e6)).width(), outer - 8);
    ASSERT_TRUE(text().insertText(line));
    EXPECT_GT(composer().frame().height(), 45);
    // The whole wrapped text fits into the view, so no second line is cut off.
    EXPECT_LE(text().contentHeight(), text().frame().height());
}

// The button pops only on the change from disabled to enabled, and typing is reported only while
// the text holds something other than whitespace. Both are followed through typing and deleting.
TEST_F(ComposerTest, SendIsEnabledByTextThatIsNotBlankWithOnePop) {
    orv::platform::kit::testing::RealMotion motion;
    text().becomeFirstResponder();
    // The blanks pile up in the text view, so the letter typed afterwards follows a mixture of
    // spaces, a line break and a tab.
    for (const QString& blank : {QStringLiteral(" "), QStringLiteral("\n"), QStringLiteral("\t ")}) {
        ASSERT_TRUE(text().insertText(blank));
        EXPECT_FALSE(send().isEnabled());
    }
    EXPECT_FALSE(controller->log.contains(QStringLiteral("typing")));
    EXPECT_FALSE(send().hasAnimations());

    ASSERT_TRUE(text().insertText(QStringLiteral("a")));
    EXPECT_TRUE(send().isEnabled());
    EXPECT_TRUE(send().hasAnimations()); // the pop
    // The pop begins enlarged at 1.15 and shrinks back, so the scale can be read before any time
    // has passed.
    EXPECT_NEAR(send().presentationTransform().m11(), 1.15, 0.01);
    orv::platform::kit::testing::advance(*clock, 800);
    EXPECT_FALSE(send().hasAnimations());
    EXPECT_EQ(send().transform(), QTransform());

    ASSERT_TRUE(text().insertText(QStringLiteral("b")));
    EXPECT_FALSE(send().hasAnimations()); // already enabled: no second pop
    // One notice each for "a" and "b"; the blanks before them gave none.
    EXPECT_EQ(controller->log.count(QStringLiteral("typing")), 2);

    ASSERT_TRUE(text().deleteBackward()); // still "a": typing goes on
    EXPECT_EQ(controller->log.count(QStringLiteral("typing")), 3);
    ASSERT_TRUE(text().deleteBackward());
    EXPECT_FALSE(send().isEnabled());
    // Only the blanks are left, so the button is disabled and the count stays at 3.
    EXPECT_EQ(controller->log.count(QStringLiteral("typing")), 3);
    text().resignFirstResponder();
    EXPECT_EQ(controller->log.last(), QStringLiteral("finished"));
}

// The delegate is asked first. A refusal must leave everything as it was, so that the user loses
// no text; only after consent is the message sent and the bar emptied.
TEST_F(ComposerTest, SendingEmptiesTheBarUnlessTheDelegateRefuses) {
    text().becomeFirstResponder();
    ASSERT_TRUE(text().insertText(QStringLiteral("one\ntwo\nthree ")));
    const double grown = composer().frame().height();
    ASSERT_GT(grown, 45);
    // Typing the text has filled the log, and the comparisons below are with its entire content.
    controller->log.clear();

    controller->allowSend = false;
    // The button's centre is converted to window coordinates, since that is where the tap is made.
    tap(send().convertRect(send().bounds(), nullptr).center());
    EXPECT_EQ(controller->log, QStringList{QStringLiteral("should send one\ntwo\nthree ")});
    EXPECT_EQ(text().text(), QStringLiteral("one\ntwo\nthree "));
    EXPECT_TRUE(send().isEnabled());
    EXPECT_EQ(composer().frame().height(), grown);

    // Clears the refusal, so the delegate is back at its default answer, which lets the message
    // go.
    controller->allowSend.reset();
    controller->log.clear();
    tap(send().convertRect(send().bounds(), nullptr).center());
    // The text as typed, untrimmed; no typing notice from emptying the bar.
    EXPECT_EQ(controller->log, (QStringList{QStringLiteral("should send one\ntwo\nthree "),
                                   QStringLiteral("sent one\ntwo\nthree ")}));
    EXPECT_EQ(text().text(), QString());
    EXPECT_FALSE(text().placeholderLabel()->isHidden());
    EXPECT_FALSE(send().isEnabled());
    EXPECT_EQ(composer().frame().height(), 45);
}

// The gate looks at the length an edit would lead to, and takes or refuses the edit as a whole.
// Insertion, paste, input method, deletion and undo all pass through it, while text set by code
// does not.
TEST_F(ComposerTest, UserEditsPassTheGateAtTenThousandCodeUnits) {
    struct Case {
        const char* name;
        int start;                                   // length of the text before the edit
        std::function<bool(ORVMVPlaceholderedTextView&)> edit;
        bool accepted;
        int length;                                  // length afterwards
    };
    // The length counts UTF-16 units and not visible characters, so one emoji brings 9999 to 10001
    // and is refused instead of being split.
    const QString pair = QString::fromUtf16(u"\U0001F600"); // two code units
    const std::vector<Case> cases = {
        {"typing the last unit", 9999, [](auto& v) { return v.insertText(QStringLiteral("x")); }, true, 10000},
        {"typing past the limit", 10000, [](auto& v) { return v.insertText(QStringLiteral("x")); }, false, 10000},
        {"a surrogate pair one unit short", 9999, [&](auto& v) { return v.insertText(pair); }, false, 9999},
        {"a paste that fits exactly", 9990, [](auto& v) { return v.paste(filler(10)); }, true, 10000},
        {"a paste past the limit is refused whole", 9990, [](auto& v) { return v.paste(filler(11)); }, false, 9990},
        {"an input-method commit past the limit", 10000, [](auto& v) { return v.commitInputMethod(QStringLiteral("ü")); },
            false, 10000},
        {"deleting at the limit", 10000, [](auto& v) { return v.deleteBackward(); }, true, 9999},
        {"a starting text over the limit: deleting one is still too long", 10005,
            [](auto& v) { return v.deleteBackward(); }, false, 10005},
        {"a starting text over the limit: replacing a selection down to it", 10005,
            [](auto& v) {
                // Six units are selected and replaced by one: 10005 - 6 + 1 = 10000, which is just
                // allowed.
                v.setSelectedRange(TextRange{0, 6});
                return v.insertText(QStringLiteral("y"));
            },
            true, 10000},
    };
    text().becomeFirstResponder();
    for (const auto& c : cases) {
        // Setting the text directly avoids the gate, which is how a case can start at 10005.
        text().setText(filler(c.start));
        // Puts the caret at the end with nothing selected, so inserting adds to the length and
        // deleting removes the last unit.
        text().setSelectedRange(TextRange{c.start, 0});
        EXPECT_EQ(c.edit(text()), c.accepted) << c.name;
        EXPECT_EQ(text().text().size(), c.length) << c.name;
    }
    // Undo goes through the gate too: undoing the selection's replacement would pass the limit.
    EXPECT_FALSE(text().undo());
    // The last case ended at 10000; undoing it would restore 10005, so the text stays as it is.
    EXPECT_EQ(text().text().size(), 10000);
}

TEST_F(ComposerTest, AStartingTextIsPutInSilentlyWithSendEnabled) {
    // The starting text has to be given before the view is shown, so the controller from SetUp is
    // of no use here.
    controller.reset();
    {
        // Animations must be able to run for the check that there is none to mean anything; the
        // braces end this before the later cases.
        orv::platform::kit::testing::RealMotion motion;
        show([](auto& view) {
            view.setStartingText(QStringLiteral("  Hello\n"));
            view.rows = messagesFrom(utc(2026, 3, 4, 9, 0), 1);
        });
        // Spaces and line break are kept as given; only a text made up entirely of whitespace is
        // left out, as the next case shows.
        EXPECT_EQ(text().text(), QStringLiteral("  Hello\n"));
        EXPECT_TRUE(send().isEnabled());
        EXPECT_FALSE(send().hasAnimations()); // no pop
        EXPECT_TRUE(text().placeholderLabel()->isHidden());
        EXPECT_FALSE(controller->log.contains(QStringLiteral("typing")));
    }
    controller.reset();
    show([](auto& view) { view.setStartingText(QStringLiteral(" \n ")); });
    EXPECT_EQ(text().text(), QString());
    EXPECT_FALSE(send().isEnabled());
    // Longer than the limit: put in whole, without the gate.
    controller.reset();
    show([](auto& view) { view.setStartingText(filler(10005)); });
    EXPECT_EQ(text().text().size(), 10005);
}

// Follows the bar through a keyboard that appears, hides and appears again with a height
// difference, and then through frames that do not count as a keyboard on the screen.
TEST_F(ComposerTest, RidesOnTheKeyboardUnlessItStartsAtTheScreensEdge) {
    const double keyboard = 260;
    Keyboard::shared().simulateShow(QRectF(0, 667 - keyboard, 375, keyboard), 0.25, 7);
    orv::platform::kit::testing::flush();
    EXPECT_EQ(composer().keyboardAnimationDuration(), 0.25);
    EXPECT_EQ(composer().keyboardAnimationCurve(), 7);
    EXPECT_EQ(composer().lastKnownKeyboardSize(), QSizeF(375, keyboard));
    // The bar sits directly on the keyboard: 667 - 45 - 260 puts its top at 362.
    EXPECT_EQ(composer().frame(), QRectF(0, 667 - 45 - keyboard, 375, 45));
    // The table has to clear bar and keyboard together, so its inset is 45 + 260 + 8 = 313.
    EXPECT_EQ(table().contentInset().bottom, 45 + keyboard + 8);

    Keyboard::shared().simulateHide();
    orv::platform::kit::testing::flush();
    EXPECT_EQ(composer().frame(), QRectF(0, 667 - 45, 375, 45));

    // The reported height difference counts at the next show, not before.
    NotificationCenter::defaultCenter().post(ORVConversationScreenAndSubviewHeightDifference, nullptr,
        {{ORVConversationHeightDifferenceKey, 20.0}});
    EXPECT_EQ(composer().frame(), QRectF(0, 667 - 45, 375, 45));
    Keyboard::shared().simulateShow(QRectF(0, 667 - keyboard, 375, keyboard));
    // The difference is added to the reported height, 260 + 20 = 280, and the bar rises by the
    // same 20.
    EXPECT_EQ(composer().lastKnownKeyboardSize(), QSizeF(375, keyboard + 20));
    EXPECT_EQ(composer().frame().y(), 667 - 45 - keyboard - 20);

    // One frame lies below the screen, one to the right of it, and one is a strip at the bottom
    // only as high as the bar. The bar must stay down for all three, and the difference of 20 is
    // not added to a size of zero.
    for (const QRectF& clear : {QRectF(0, 667, 375, keyboard), QRectF(375, 300, 375, keyboard),
             QRectF(0, 667 - 45, 375, 45)}) {
        Keyboard::shared().simulateShow(clear);
        EXPECT_EQ(composer().lastKnownKeyboardSize(), QSizeF(0, 0));
        EXPECT_EQ(composer().frame(), QRectF(0, 667 - 45, 375, 45));
    }
}

// Hiding the bar ends the editing as well, or the keyboard would go on serving a text view that
// nobody can see.
TEST_F(ComposerTest, AHiddenBarHasNoFrameAndGivesUpTheKeyboard) {
    text().becomeFirstResponder();
    Keyboard::shared().simulateShow(QRectF(0, 407, 375, 260));
    composer().setDisplayed(false);
    EXPECT_FALSE(text().isFirstResponder());
    EXPECT_EQ(controller->log.last(), QStringLiteral("finished"));
    EXPECT_TRUE(composer().isHidden());
    EXPECT_EQ(composer().frame(), QRectF());
    // The bar no longer counts, but the keyboard's last frame still does, so 45 drops out of the
    // sum and 260 + 8 remain.
    EXPECT_EQ(table().contentInset().bottom, 260 + 8);
}

TEST_F(ComposerTest, ATapOnTheBarFocusesTheText) {
    EXPECT_FALSE(text().isFirstResponder());
    // The text view ends at 622 + 7.5 + 30 = 659.5, so a tap at 665 hits the bar below it and not
    // the text itself.
    tap(QPointF(200, 667 - 2));
    EXPECT_TRUE(text().isFirstResponder());
}

TEST_F(ComposerTest, ANarrowWindowLeavesTheTextNoWidthRatherThanANegativeOne) {
    // With a width of 60 the sum for the text's width is 60 - 40 - 4 + 15 - 18 = 13 before the
    // Send button is taken off, which would leave less than nothing.
    window->transitionToSize(QSizeF(60, 667));
    EXPECT_EQ(text().frame().width(), 0);
    EXPECT_GE(composer().frame().height(), 45);
}

} // namespace
