// Editing through a real host widget: keys, the clipboard, input-method events and undo all
// reach one veto, a programmatic setText stays silent, and focus, pre-edit and the caret
// behave as the composer needs.
#include "KitFixture.h"

#include "platform/core/NotificationCenter.h"
#include "platform/kit/EditableTextView.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Keyboard.h"
#include "support/Screenshot.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>

#include <vector>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

using orv::test::filler;

constexpr int Limit = 10'000;

// The composer's rule, counting what it is asked and told.
class LimitDelegate : public TextViewDelegate {
public:
    // Switched off while the undo channel builds a history, because that edit may leave a text
    // above the limit.
    bool enforce = true;
    int asked = 0, changes = 0, began = 0, ended = 0;
    bool shouldChangeText(TextView& view, TextRange range, const QString& replacement) override {
        ++asked;
        // The view still holds the text before the edit at this point, so the replaced range is
        // subtracted and the new text added. The count of questions goes up even when the rule is
        // off.
        return !enforce || view.text().size() - range.length + replacement.size() <= Limit;
    }
    void didChange(TextView&) override { ++changes; }
    void didBeginEditing(TextView&) override { ++began; }
    void didEndEditing(TextView&) override { ++ended; }
};

class Editing : public orv::test::HostFixture {
protected:
    // The base class creates the host first. The view must be in its window before it can take
    // focus, and it has to be first responder for the key events of the tests to reach it, so
    // began is already 1 when a test starts.
    void SetUp() override {
        HostFixture::SetUp();
        text = make<EditableTextView>();
        text->setFrame(QRectF(10, 100, 300, 110));
        text->setFont(Font::system(16));
        text->setDelegate(delegate);
        host->window().addSubview(text);
        host->window().layoutIfNeeded();
        notified = NotificationCenter::defaultCenter().addObserver(EditableTextView::TextDidChangeNotification,
            text.get(), [this](const Notification&) { ++notifications; });
        ASSERT_TRUE(text->becomeFirstResponder());
    }
    // Resigning can commit a pending composition and call the delegate, so it comes before the
    // base class tears down the host.
    void TearDown() override {
        text->resignFirstResponder();
        HostFixture::TearDown();
    }

    // Sends the whole string as the text of a single key press, so several characters, or both
    // halves of a surrogate pair, arrive as one edit. QTest::keyClicks would send one event for
    // each character.
    void type(const QString& typed) {
        QTest::sendKeyEvent(QTest::Press, host.get(), Qt::Key_unknown, typed, Qt::NoModifier);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(host.get(), k, modifiers); }
    // The standard key is turned into the platform's own key combination, so the tests name the
    // action and not the keys.
    void shortcut(QKeySequence::StandardKey k) { QTest::keySequence(host.get(), QKeySequence(k)); }
    // start counts from the caret, not from the beginning of the text: -3 with a length of 3
    // replaces the three units before the caret. sendEvent delivers at once, so the result can be
    // read on return.
    void inputMethod(const QString& commit, int start = 0, int length = 0, const QString& preedit = {}) {
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit, start, length);
        QCoreApplication::sendEvent(host.get(), &event);
    }

    std::shared_ptr<EditableTextView> text;
    std::shared_ptr<LimitDelegate> delegate = std::make_shared<LimitDelegate>();
    ObserverToken notified;
    int notifications = 0;
};

enum class Channel { Typing, Paste, InputMethod, Undo };

// One proposed edit: on a text of startLength units, put replacement in place of range. An empty
// replacement is a deletion, and accepted is the expected answer of the veto.
struct GateCase {
    const char* name;
    int startLength;
    TextRange range;
    QString replacement;
    bool accepted;
};

class EditGate : public Editing, public ::testing::WithParamInterface<Channel> {
protected:
    // Brings the view to the state where the channel's next event proposes exactly
    // (range, replacement) on a text of startLength characters, then sends that event.
    void push(const GateCase& c) {
        const QString start = filler(c.startLength);
        switch (GetParam()) {
        case Channel::Typing:
            // setText bypasses the veto, which is how a row can start from 10,005 units.
            text->setText(start);
            text->setSelectedRange(c.range);
            if (c.replacement.isEmpty())
                key(Qt::Key_Backspace);
            else
                type(c.replacement);
            break;
        case Channel::Paste:
            // Cutting is how the clipboard deletes.
            text->setText(start);
            text->setSelectedRange(c.range);
            // This also runs for a deletion, where it empties the clipboard before the cut.
            QGuiApplication::clipboard()->setText(c.replacement);
            shortcut(c.replacement.isEmpty() ? QKeySequence::Cut : QKeySequence::Paste);
            break;
        case Channel::InputMethod:
            text->setText(start);
            // The commit below addresses its range backwards from the caret, so the caret goes to
            // the end of that range. For {10, 3} it stands at 13 and the commit replaces 10 to 13.
            text->setSelectedRange({c.range.end(), 0});
            inputMethod(QString(), 0, 0, QStringLiteral("pending")); // composing first
            // Composing must leave the committed text alone, even at or above the limit.
            EXPECT_EQ(text->text().size(), c.startLength);
            // This event carries no pre-edit text, so it ends the composition as it commits.
            inputMethod(c.replacement, -c.range.length, c.range.length);
            break;
        case Channel::Undo: {
            // An edit made while the limit is off, whose undo is the proposal.
            QString before = start;
            // Works backwards: before is the text that the row proposes, the edit below turns it
            // into start, and undoing that edit proposes the row's change. For the first row,
            // before has 10,000 units, Backspace removes the "x", and the undo asks to put it
            // back.
            before.replace(c.range.location, c.range.length, c.replacement);
            text->setText(before);
            text->setSelectedRange({c.range.location, int(c.replacement.size())});
            delegate->enforce = false;
            // What the range held in start. Typing it arrives as one event and so makes one undo
            // step.
            const QString restored = start.mid(c.range.location, c.range.length);
            if (restored.isEmpty())
                key(Qt::Key_Backspace);
            else
                type(restored);
            // The rule must be back on before the undo, since the undo is the event under test.
            delegate->enforce = true;
            // A failed ASSERT leaves push but not the test that called it.
            ASSERT_EQ(text->text(), start);
            // The preparing edit was counted as well, so both counters start again just before the
            // undo.
            delegate->changes = 0;
            notifications = 0;
            shortcut(QKeySequence::Undo);
            break;
        }
        }
    }
};

TEST_P(EditGate, EveryChannelPassesTheOneVetoAgainstTenThousand) {
    // The rows lie on both sides of the limit. The pair would give 9,999 + 2 = 10,001. From
    // 10,005, removing 1 leaves 10,004 and is refused although the text gets shorter, while
    // replacing 6 units by 1 gives exactly 10,000.
    const std::vector<GateCase> cases = {
        {"one short of the limit takes one more", Limit - 1, {Limit - 1, 0}, QStringLiteral("x"), true},
        {"at the limit a character is refused", Limit, {Limit, 0}, QStringLiteral("x"), false},
        {"a paste that would overflow is refused whole", Limit - 5, {Limit - 5, 0}, QStringLiteral("0123456789"),
            false},
        {"a paste that fits exactly", Limit - 5, {0, 0}, QStringLiteral("01234"), true},
        {"replacing a selection of equal length at the limit", Limit, {10, 3}, QStringLiteral("xyz"), true},
        {"a surrogate pair does not fit in one unit", Limit - 1, {Limit - 1, 0}, QStringLiteral("\U0001F600"), false},
        {"deletion within the limit", Limit, {Limit - 1, 1}, QString(), true},
        {"from a starting text of 10,005, deleting too little is refused", Limit + 5, {0, 1}, QString(), false},
        {"from 10,005, deleting down to the limit", Limit + 5, {0, 5}, QString(), true},
        {"from 10,005, replacing down to the limit", Limit + 5, {100, 6}, QStringLiteral("x"), true},
        {"from 10,005, typing is refused", Limit + 5, {Limit + 5, 0}, QStringLiteral("x"), false},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one view and one delegate, so the counts of the row before are cleared.
        delegate->changes = 0;
        notifications = 0;
        push(c);
        // The expected text is built from the row alone. A refused edit must leave the starting
        // text as it was, with no part of the replacement taken over.
        QString expected = filler(c.startLength);
        if (c.accepted)
            expected.replace(c.range.location, c.range.length, c.replacement);
        EXPECT_EQ(text->text(), expected);
        // An accepted edit is reported exactly once to the delegate and once as a notification; a
        // refused one is not reported at all.
        EXPECT_EQ(delegate->changes, c.accepted ? 1 : 0);
        EXPECT_EQ(notifications, c.accepted ? 1 : 0);
        // This holds for a refused commit too: its composition is dropped and does not stay on
        // screen.
        EXPECT_TRUE(text->preeditText().isEmpty());
        if (c.accepted) {
            EXPECT_EQ(text->selectedRange(), (TextRange{c.range.location + int(c.replacement.size()), 0}));
        } else if (GetParam() == Channel::Typing || GetParam() == Channel::Paste) {
            // The input-method and undo channels reach the event with a caret that need not match
            // the row's range, so they are left out here.
            EXPECT_EQ(text->selectedRange(), c.range); // a refusal does not even move the caret
        }
    }
}

// Runs the whole table once for each channel. The names become part of the test names, so they
// must be unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Channels, EditGate,
    ::testing::Values(Channel::Typing, Channel::Paste, Channel::InputMethod, Channel::Undo),
    [](const auto& info) {
        switch (info.param) {
        case Channel::Typing: return std::string("Typing");
        case Channel::Paste: return std::string("Paste");
        case Channel::InputMethod: return std::string("InputMethodCommit");
        case Channel::Undo: return std::string("Undo");
        }
        return std::string();
    });

// The counter is cleared first, so that the checks concern setText alone.
TEST_F(Editing, SetTextIsSilent) {
    delegate->asked = 0;
    text->setText(filler(Limit + 5));
    EXPECT_EQ(text->text().size(), Limit + 5);
    EXPECT_EQ(delegate->asked, 0);
    EXPECT_EQ(delegate->changes, 0);
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(text->canUndo());
    // So is the base class's setter.
    static_cast<TextView&>(*text).setText(QStringLiteral("hello"));
    // Called through a TextView reference, the setter must still reach the text that the editable
    // view edits.
    EXPECT_EQ(text->text(), QStringLiteral("hello"));
    EXPECT_EQ(notifications, 0);
}

TEST_F(Editing, KeysEditByGraphemeAndWordAndUndoThroughTheVeto) {
    QTest::keyClicks(host.get(), QStringLiteral("hello world"));
    EXPECT_EQ(text->text(), QStringLiteral("hello world"));
    // One change for each of the 11 characters, as keyClicks sends them one by one.
    EXPECT_EQ(delegate->changes, 11);
    key(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(text->text(), QStringLiteral("hello "));
    // Moves the caret from the end to before the trailing space, so Backspace takes the "o" and
    // Return then breaks the line at the same place.
    key(Qt::Key_Left);
    key(Qt::Key_Backspace);
    EXPECT_EQ(text->text(), QStringLiteral("hell "));
    key(Qt::Key_Return);
    EXPECT_EQ(text->text(), QStringLiteral("hell\n "));
    // The two undos take back the line break and the deleted "o". Moving the caret is not a step
    // of its own. The redo then deletes the "o" again.
    shortcut(QKeySequence::Undo);
    shortcut(QKeySequence::Undo);
    EXPECT_EQ(text->text(), QStringLiteral("hello "));
    shortcut(QKeySequence::Redo);
    EXPECT_EQ(text->text(), QStringLiteral("hell "));
    // A key with Ctrl that is no shortcut types nothing.
    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(text->text(), QStringLiteral("hell "));
}

TEST_F(Editing, PasteTakesPlainTextOnly) {
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>bold</b>"));
    mime->setText(QStringLiteral("bold"));
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    shortcut(QKeySequence::Paste);
    EXPECT_EQ(text->text(), QStringLiteral("bold"));
    shortcut(QKeySequence::SelectAll);
    shortcut(QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("bold"));
}

TEST_F(Editing, PreeditIsDrawnButJoinsTheTextOnlyWhenCommitted) {
    text->setText(QStringLiteral("ab"));
    // An event with pre-edit text and an empty commit string only updates the composition.
    inputMethod(QString(), 0, 0, QStringLiteral("ka"));
    EXPECT_EQ(text->text(), QStringLiteral("ab"));
    EXPECT_EQ(text->preeditText(), QStringLiteral("ka"));
    EXPECT_EQ(delegate->changes, 0);
    // Resigning commits what is being composed, through the gate.
    text->resignFirstResponder();
    // The caret was at the end of "ab", so the composition is committed there, and it counts as
    // one change.
    EXPECT_EQ(text->text(), QStringLiteral("abka"));
    EXPECT_EQ(delegate->changes, 1);
    EXPECT_EQ(delegate->ended, 1);
    EXPECT_FALSE(text->isFirstResponder());
}

TEST_F(Editing, FocusAndInputMethodQueries) {
    // From the becomeFirstResponder in SetUp.
    EXPECT_EQ(delegate->began, 1);
    EXPECT_TRUE(host->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_EQ(host->window().firstResponder(), text.get());
    EXPECT_TRUE(text->becomeFirstResponder()); // again: nothing new
    EXPECT_EQ(delegate->began, 1);

    text->setText(QStringLiteral("hello"));
    text->setSelectedRange({1, 3});
    QInputMethodQueryEvent query(Qt::ImSurroundingText | Qt::ImCursorPosition | Qt::ImCurrentSelection
        | Qt::ImCursorRectangle | Qt::ImEnabled);
    // The widget writes its answers into the event, so they can be read from query as soon as
    // sendEvent returns.
    QCoreApplication::sendEvent(host.get(), &query);
    EXPECT_EQ(query.value(Qt::ImSurroundingText).toString(), QStringLiteral("hello"));
    // The selection starts at 1 and is 3 long; the caret stands at its end, 1 + 3 = 4.
    EXPECT_EQ(query.value(Qt::ImCursorPosition).toInt(), 4);
    EXPECT_EQ(query.value(Qt::ImCurrentSelection).toString(), QStringLiteral("ell"));
    EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
    // The rectangle is in the coordinates of the host widget, because the input method places its
    // window by it. It is therefore compared with the view's frame in the window.
    const QRect caret = query.value(Qt::ImCursorRectangle).toRect();
    EXPECT_TRUE(QRect(10, 100, 300, 110).contains(caret.center())) << caret.x() << "," << caret.y();

    text->resignFirstResponder();
    // The attribute follows focus, so the platform offers input-method events just while an editor
    // is first responder.
    EXPECT_FALSE(host->testAttribute(Qt::WA_InputMethodEnabled));
    type(QStringLiteral("x")); // no first responder: the key goes nowhere
    EXPECT_EQ(text->text(), QStringLiteral("hello"));
}

TEST_F(Editing, AClickPlacesTheCaretAndFocuses) {
    text->resignFirstResponder();
    text->setText(QStringLiteral("hello"));
    delegate->began = 0;
    // The point goes from the view to the window and from there to the viewport, which is the
    // widget that receives the mouse. It lies at the left edge of the first line, so the caret
    // lands before the first letter.
    const QPoint beforeText = host->mapFromScene(text->convertPoint(QPointF(1, 12), nullptr));
    QTest::mouseClick(host->viewport(), Qt::LeftButton, Qt::NoModifier, beforeText);
    EXPECT_TRUE(text->isFirstResponder());
    EXPECT_EQ(delegate->began, 1);
    EXPECT_EQ(text->selectedRange(), (TextRange{0, 0}));
    // Far to the right of the short text on the same line, so the caret goes to the end of it, at
    // 5.
    const QPoint afterText = host->mapFromScene(text->convertPoint(QPointF(250, 12), nullptr));
    QTest::mouseClick(host->viewport(), Qt::LeftButton, Qt::NoModifier, afterText);
    EXPECT_EQ(text->selectedRange(), (TextRange{5, 0}));
}

TEST_F(Editing, TheCaretStaysInViewWhenTheTextOutgrowsTheView) {
    // Twelve lines typed through real events, each followed by Return, so the scrolling comes from
    // editing and not from setText.
    for (int line = 0; line < 12; ++line) {
        type(QStringLiteral("line %1").arg(line));
        key(Qt::Key_Return);
    }
    EXPECT_GT(text->contentHeight(), text->bounds().height());
    const QRectF caret = text->caretRect();
    EXPECT_GT(text->contentOffset().y(), 0);
    // caretRect and bounds are compared in the same coordinates, so the whole caret must lie in
    // the visible part.
    EXPECT_GE(caret.top(), text->bounds().top());
    EXPECT_LE(caret.bottom(), text->bounds().bottom());
    // The wheel and vertical drags scroll the text too; at its top the wheel passes on.
    const double atCaret = text->contentOffset().y();
    // A window point inside the view, whose frame covers 10 to 310 across and 100 to 210 down.
    const QPointF inside(110, 150);
    // The return value says whether the view used the wheel. A negative delta moves towards the
    // top, so the offset falls by 30.
    EXPECT_TRUE(kit::testing::wheel(host->window(), inside, {0, -30}));
    EXPECT_DOUBLE_EQ(text->contentOffset().y(), atCaret - 30);
    // Dragging down by 20 pulls the text along and lowers the offset by another 20, 50 in all. The
    // text has to be scrolled by at least 50 for neither step to meet the top.
    kit::testing::drag(host->window(), inside, inside + QPointF(0, 20), *clock);
    EXPECT_DOUBLE_EQ(text->contentOffset().y(), atCaret - 50);
    text->scrollRangeToVisible({0, 0});
    EXPECT_DOUBLE_EQ(text->contentOffset().y(), 0);
    // At the top there is nothing left to scroll, and the event is not consumed.
    EXPECT_FALSE(kit::testing::wheel(host->window(), inside, {0, -30}));
}

TEST_F(Editing, CaretAndCompositionScreenshot) {
    text->setFrame(QRectF(10, 100, 240, 40));
    text->setTextContainerInset({4, 4, 4, 4});
    text->setLineFragmentPadding(0);
    text->setText(QStringLiteral("Hello, world"));
    inputMethod(QString(), 0, 0, QStringLiteral(" again"));
    // Ends the test before the comparison if the caret is not showing, since the image is meant to
    // contain it.
    ASSERT_TRUE(text->isCaretVisible());
    EXPECT_SCREENSHOT(kit::testing::render(*text), "tests/kit/screenshots/editing-caret.png");
}

TEST(Keyboard, SimulatedShowAndHidePostTheirFramesAndTiming) {
    // Declared before the two observer tokens and so destroyed after them, as their callbacks hold
    // a reference to it.
    std::vector<Notification> seen;
    auto show = NotificationCenter::defaultCenter().addObserver(Keyboard::WillShowNotification,
        [&seen](const Notification& n) { seen.push_back(n); });
    auto hide = NotificationCenter::defaultCenter().addObserver(Keyboard::WillHideNotification,
        [&seen](const Notification& n) { seen.push_back(n); });
    // Without explicit timing the notification carries 0.25 s and curve 7, as checked below.
    Keyboard::shared().simulateShow(QRectF(0, 451, 375, 216));
    EXPECT_EQ(Keyboard::shared().frame(), QRectF(0, 451, 375, 216));
    // The keyboard object is shared, so ending with a hide also leaves it with an empty frame for
    // later tests.
    Keyboard::shared().simulateHide(0.3, 3);
    EXPECT_TRUE(Keyboard::shared().frame().isEmpty());
    // The entries are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, Keyboard::WillShowNotification);
    EXPECT_EQ(seen[0].userInfo.value(Keyboard::FrameEndKey).toRectF(), QRectF(0, 451, 375, 216));
    EXPECT_DOUBLE_EQ(seen[0].userInfo.value(Keyboard::AnimationDurationKey).toDouble(), 0.25);
    EXPECT_EQ(seen[0].userInfo.value(Keyboard::AnimationCurveKey).toInt(), 7);
    EXPECT_EQ(seen[1].name, Keyboard::WillHideNotification);
    EXPECT_EQ(seen[1].userInfo.value(Keyboard::AnimationCurveKey).toInt(), 3);
}

} // namespace
