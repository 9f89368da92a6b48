// The single-line field through a real host widget: one gate for keys, paste and the input
// method, one line that scrolls to the caret, the placeholder, hints and the disabled state.
#include "KitFixture.h"

#include "platform/core/NotificationCenter.h"
#include "platform/kit/TextField.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QTest>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

// Digits only, at most eight, counting what it is asked and told.
class DigitsDelegate : public TextFieldDelegate {
public:
    int asked = 0, changes = 0, returns = 0, backFromEmpty = 0;
    bool shouldChangeText(TextField& field, TextRange range, const QString& replacement) override {
        ++asked;
        // An empty replacement has no characters to reject, so a plain deletion is decided by the
        // length check alone.
        for (const QChar c : replacement) {
            if (!c.isDigit())
                return false;
        }
        // The length the text would have after the edit. With "12345678" and nothing selected,
        // pasting "9" gives 8 - 0 + 1 = 9 and is refused; replacing one selected digit gives 8 - 1
        // + 1 = 8 and passes.
        return field.text().size() - range.length + replacement.size() <= 8;
    }
    void didChange(TextField&) override { ++changes; }
    // Counts the call and answers true in one step, as the counter is at least 1 after the
    // increment.
    bool shouldReturn(TextField&) override { return ++returns > 0; }
    void didDeleteBackwardWhenEmpty(TextField&) override { ++backFromEmpty; }
};

class Field : public orv::test::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        field = make<TextField>();
        field->setFrame(QRectF(20, 100, 120, 44));
        field->setFont(Font::system(20));
        field->setDelegate(delegate);
        // Key and input method events are sent to the host widget, not to the field, so the field
        // has to sit in the host's window and be first responder before a test sends any.
        host->window().addSubview(field);
        host->window().layoutIfNeeded();
        notified = NotificationCenter::defaultCenter().addObserver(TextField::TextDidChangeNotification, field.get(),
            [this](const Notification&) { ++notifications; });
        ASSERT_TRUE(field->becomeFirstResponder());
    }
    void TearDown() override {
        field->resignFirstResponder();
        HostFixture::TearDown();
    }
    // Sends a single press whose text carries all of `typed`, so "12" arrives as one edit and
    // counts as one change.
    void type(const QString& typed) { QTest::sendKeyEvent(QTest::Press, host.get(), Qt::Key_unknown, typed, Qt::NoModifier); }
    void key(Qt::Key k) { QTest::keyClick(host.get(), k); }

    std::shared_ptr<TextField> field;
    std::shared_ptr<DigitsDelegate> delegate = std::make_shared<DigitsDelegate>();
    ObserverToken notified;
    int notifications = 0;
};

TEST_F(Field, KeysPasteAndTheInputMethodPassTheOneGate) {
    type(QStringLiteral("12"));
    type(QStringLiteral("a")); // refused: nothing changes
    EXPECT_EQ(field->text(), QStringLiteral("12"));
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("34"));
    QCoreApplication::sendEvent(host.get(), &commit);
    QGuiApplication::clipboard()->setText(QStringLiteral("5678"));
    QTest::keySequence(host.get(), QKeySequence(QKeySequence::Paste));
    EXPECT_EQ(field->text(), QStringLiteral("12345678"));
    QGuiApplication::clipboard()->setText(QStringLiteral("9")); // past the limit: refused whole
    QTest::keySequence(host.get(), QKeySequence(QKeySequence::Paste));
    key(Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("1234567"));
    // Four edits went through: the typed "12", the committed "34", the pasted "5678" and the
    // Backspace. The refused "a" and "9" add nothing here or to the notifications.
    EXPECT_EQ(delegate->changes, 4);
    EXPECT_EQ(notifications, 4);

    // Return asks the delegate and never breaks the line; a pasted line break becomes a space.
    key(Qt::Key_Return);
    EXPECT_EQ(delegate->returns, 1);
    EXPECT_EQ(field->text(), QStringLiteral("1234567"));
    // A field with no delegate takes letters too, which lets the line breaks be seen between them.
    // The pair "\r\n" counts as one break and gives one space, not two.
    auto plain = make<TextField>();
    EXPECT_TRUE(plain->paste(QStringLiteral("a\nb\r\nc")));
    EXPECT_EQ(plain->text(), QStringLiteral("a b c"));

    // setText is silent; Backspace on an empty field tells the delegate.
    const int asked = delegate->asked;
    field->setText(QString());
    key(Qt::Key_Backspace);
    // Neither setText nor Backspace on empty text goes through shouldChangeText, so the count
    // taken before both still holds.
    EXPECT_EQ(delegate->asked, asked);
    EXPECT_EQ(delegate->changes, 4);
    EXPECT_EQ(delegate->backFromEmpty, 1);
}

TEST_F(Field, TheLineScrollsToKeepTheCaretInView) {
    // Takes the eight-digit limit away; with the delegate in place the twenty digits would be
    // refused whole and nothing would scroll.
    field->setDelegate({});
    field->insertText(QStringLiteral("12345678901234567890"));
    EXPECT_GT(field->scrollOffset(), 0);
    const QRectF caret = field->caretRect();
    EXPECT_GE(caret.left(), 0);
    EXPECT_LE(caret.right(), field->bounds().width());
    // The caret stands after the last digit, and the line has moved just far enough to bring it to
    // the right edge, give or take 2 points.
    EXPECT_NEAR(caret.right(), field->bounds().width(), 2);
    field->setSelectedRange({0, 0});
    EXPECT_EQ(field->scrollOffset(), 0);
    EXPECT_EQ(field->caretRect().left(), 0);
}

TEST_F(Field, HintsReachTheInputMethodAndSensitiveTextStaysInTheField) {
    field->setInputHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // Four digits pass the delegate, so the field holds text when the query comes. The empty
    // surrounding text is then the effect of the sensitive hint, not of an empty field.
    field->insertText(QStringLiteral("4242"));
    QInputMethodQueryEvent query(Qt::ImHints | Qt::ImSurroundingText | Qt::ImEnabled);
    QCoreApplication::sendEvent(host.get(), &query);
    EXPECT_EQ(query.value(Qt::ImHints).toInt(), int(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText));
    EXPECT_TRUE(query.value(Qt::ImSurroundingText).toString().isEmpty());
    EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
}

TEST_F(Field, ADisabledFieldResignsAndTakesNoEdits) {
    // SetUp made the field first responder, so disabling it has to take that state away and not
    // merely block later requests.
    field->setEnabled(false);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(field->becomeFirstResponder());
    EXPECT_FALSE(field->insertText(QStringLiteral("1")));
    EXPECT_TRUE(field->text().isEmpty());
    field->setEnabled(true);
    EXPECT_TRUE(field->becomeFirstResponder());
}

TEST(FieldDrawing, ThePlaceholderShowsOnlyWhileEmpty) {
    auto field = make<TextField>();
    field->setFrame(QRectF(0, 0, 100, 30));
    field->setPlaceholder(QStringLiteral("MM/YY"));
    field->setPlaceholderColor(Color(QColor(255, 0, 0)));
    field->setTextColor(Color(QColor(0, 0, 255)));
    // Stops at the first pixel that passes `test`; an image without pixels has no ink.
    const auto hasInk = [](const QImage& image, auto test) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (test(image.pixelColor(x, y)))
                    return true;
        return false;
    };
    // High alpha and one strong channel leave out the blended pixels at glyph edges. No colour
    // passes both `red` and `blue`, since each wants the other's channel below 50.
    const auto red = [](QColor c) { return c.alpha() > 200 && c.red() > 200 && c.blue() < 50; };
    const auto blue = [](QColor c) { return c.alpha() > 200 && c.blue() > 200 && c.red() < 50; };
    QImage image = orv::platform::kit::testing::render(*field);
    EXPECT_TRUE(hasInk(image, red));
    field->setText(QStringLiteral("12"));
    image = orv::platform::kit::testing::render(*field);
    EXPECT_FALSE(hasInk(image, red));
    EXPECT_TRUE(hasInk(image, blue));
}

} // namespace
