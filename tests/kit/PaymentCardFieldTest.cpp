// The card entry: brands by prefix, lengths and the Luhn sum, the expiry against the clock,
// the security code, and the field's parts as the user types into them.
#include "KitFixture.h"

#include "platform/kit/PaymentCardTextField.h"

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

struct BrandCase {
    const char* digits;
    CardBrand brand;
};

TEST(CardValidation, BrandsFollowTheNumbersPrefix) {
    // Ranges are tried at their ends and one step outside: 2221 and 2720 are MasterCard, 2220 and
    // 2721 are not. A lone 3 stays unknown because Amex, JCB and Diners Club all have prefixes
    // that begin with it, while a lone 4 is already Visa. A letter spoils the number even after a
    // valid prefix, as in 42a.
    const BrandCase cases[] = {
        {"4", CardBrandVisa},          {"4242424242424242", CardBrandVisa},
        {"34", CardBrandAmex},         {"378282246310005", CardBrandAmex},
        {"51", CardBrandMasterCard},   {"55", CardBrandMasterCard},   {"2221", CardBrandMasterCard},
        {"2720", CardBrandMasterCard}, {"2721", CardBrandUnknown},    {"2220", CardBrandUnknown},
        {"6011", CardBrandDiscover},   {"644", CardBrandDiscover},    {"65", CardBrandDiscover},
        {"643", CardBrandUnknown},     {"3528", CardBrandJCB},        {"3589", CardBrandJCB},
        {"3590", CardBrandUnknown},    {"300", CardBrandDinersClub},  {"305", CardBrandDinersClub},
        {"36", CardBrandDinersClub},   {"38", CardBrandDinersClub},   {"306", CardBrandUnknown},
        {"3", CardBrandUnknown},       {"", CardBrandUnknown},        {"1234", CardBrandUnknown},
        {"42a", CardBrandUnknown},
    };
    for (const BrandCase& c : cases)
        EXPECT_EQ(CardValidator::brandForNumber(QString::fromLatin1(c.digits)), c.brand) << c.digits;
}

TEST(CardValidation, NumbersNeedAKnownBrandItsLengthAndTheLuhnSum) {
    // For 4242424242424242 the Luhn sum doubles every second digit from the right, here the 4s:
    // eight pairs of 8 + 2 make 80, a multiple of ten. Ending in 1 it makes 79 and fails. The
    // spaced number fails too, since the validator does not strip spaces; the entry field does
    // that when pasting.
    const std::pair<const char*, bool> cases[] = {
        {"4242424242424242", true},  {"4242424242424241", false}, // one digit off
        {"4222222222222", true},     // a 13-digit Visa
        {"424242424242424", false},  // a Visa is not 15 long
        {"378282246310005", true},   {"37828224631000", false},
        {"5555555555554444", true},  {"2223003122003222", true},
        {"6011111111111117", true},  {"3566002020360505", true},
        {"30569309025904", true},    {"0000000000000000", false}, // Luhn holds, no brand
        {"", false},                 {"4242 4242 4242 4242", false},
    };
    for (const auto& [digits, valid] : cases)
        EXPECT_EQ(CardValidator::numberValid(QString::fromLatin1(digits)), valid) << digits;
    // Eleven digits with no card brand, so the sum is tested apart from length and prefix: it
    // comes to 70 with the final 3 and to 67 with 0.
    EXPECT_TRUE(CardValidator::luhnValid(QStringLiteral("79927398713")));
    EXPECT_FALSE(CardValidator::luhnValid(QStringLiteral("79927398710")));
}

TEST(CardValidation, TheExpiryMustNotHavePassedAndTheCodeFitsTheBrand) {
    const QDateTime now(QDate(2026, 12, 19), QTime(10, 0), Qt::UTC);
    EXPECT_TRUE(CardValidator::expiryValid(12, 2026, now));   // this month still counts
    EXPECT_FALSE(CardValidator::expiryValid(11, 2026, now));
    EXPECT_TRUE(CardValidator::expiryValid(1, 2027, now));
    EXPECT_FALSE(CardValidator::expiryValid(13, 2027, now));
    EXPECT_FALSE(CardValidator::expiryValid(0, 2027, now));
    // The far limit is fifty years: from December 2026, December 2076 is the last month accepted.
    EXPECT_TRUE(CardValidator::expiryValid(12, 2076, now));
    EXPECT_FALSE(CardValidator::expiryValid(1, 2077, now));
    EXPECT_TRUE(CardValidator::cvcValid(QStringLiteral("123"), CardBrandVisa));
    EXPECT_FALSE(CardValidator::cvcValid(QStringLiteral("1234"), CardBrandVisa));
    EXPECT_TRUE(CardValidator::cvcValid(QStringLiteral("1234"), CardBrandAmex));
    EXPECT_TRUE(CardValidator::cvcValid(QStringLiteral("123"), CardBrandAmex));
    EXPECT_FALSE(CardValidator::cvcValid(QStringLiteral("12"), CardBrandVisa));
    EXPECT_FALSE(CardValidator::cvcValid(QStringLiteral("12a"), CardBrandVisa));
}

class ChangeCounter : public PaymentCardTextFieldDelegate {
public:
    int changes = 0;
    void paymentCardTextFieldDidChange(PaymentCardTextField&) override { ++changes; }
};

class CardField : public orv::test::KitFixture {
protected:
    void SetUp() override {
        // Needed first: it installs the manual clock and creates the window that the lines below
        // use.
        KitFixture::SetUp();
        // 14 November 2023 on the fixture's clock: move to a fixed day of 2026.
        clock->setNow(QDateTime(QDate(2026, 12, 19), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
        field = make<PaymentCardTextField>();
        field->setFrame(QRectF(20, 100, 335, 45));
        field->setDelegate(counter);
        window->addSubview(field);
        window->layoutIfNeeded();
        // Focus asked of the whole field goes to its number part, where the typing test starts. A
        // failure here is fatal, so the test body is skipped.
        ASSERT_TRUE(field->becomeFirstResponder());
    }
    std::shared_ptr<PaymentCardTextField> field;
    std::shared_ptr<ChangeCounter> counter = std::make_shared<ChangeCounter>();
};

TEST_F(CardField, TypingMovesThroughTheNumberTheExpiryAndTheCode) {
    EXPECT_TRUE(field->numberField()->isFirstResponder());
    EXPECT_TRUE(field->expirationField()->isHidden());
    EXPECT_FALSE(field->numberField()->insertText(QStringLiteral("4x"))); // digits only
    field->numberField()->paste(QStringLiteral("4242 4242 4242 4242"));   // spaces are dropped
    EXPECT_EQ(field->numberField()->text(), QStringLiteral("4242424242424242"));
    EXPECT_FALSE(field->numberField()->insertText(QStringLiteral("4")));  // a Visa of 16 is full
    EXPECT_EQ(field->brand(), CardBrandVisa);
    EXPECT_EQ(field->brandImageForCardBrand(field->brand()).qimage(),
        PaymentCardTextField::brandImage(CardBrandVisa).qimage());

    // The complete number gives way to the expiry, and shrinks to its last digits.
    window->layoutIfNeeded();
    EXPECT_TRUE(field->expirationField()->isFirstResponder());
    EXPECT_FALSE(field->expirationField()->isHidden());
    EXPECT_LT(field->numberField()->frame().width(), 80);
    // An offset above zero means the text is shifted left, so the end of the number shows in the
    // narrow part.
    EXPECT_GT(field->numberField()->scrollOffset(), 0);

    TextField& expiry = *field->expirationField();
    // Passes if the insertion is refused or if it leaves anything but 13. Clearing the text
    // afterwards makes the next steps independent of which it was.
    EXPECT_FALSE(expiry.insertText(QStringLiteral("13")) && expiry.text() == QStringLiteral("13"));
    expiry.setText(QString());
    // A first 1 may still become 10, 11 or 12, so the field waits for the second digit. The slash
    // is the field's own: the digits 1, 1, 2, 6 read 11/26.
    expiry.insertText(QStringLiteral("1"));
    expiry.insertText(QStringLiteral("1"));
    expiry.insertText(QStringLiteral("2"));
    expiry.insertText(QStringLiteral("6"));
    EXPECT_EQ(expiry.text(), QStringLiteral("11/26"));  // a month already gone
    // The clock stands at December 2026, so November 2026 is over and the focus does not move on
    // to the code.
    EXPECT_TRUE(expiry.isFirstResponder());
    expiry.deleteBackward();
    expiry.deleteBackward();
    EXPECT_EQ(expiry.text(), QStringLiteral("11"));
    expiry.setText(QString());
    expiry.insertText(QStringLiteral("3"));             // a month of its own: 03
    // 03/30 is complete and still ahead of the clock, so the focus moves on to the code by itself.
    expiry.insertText(QStringLiteral("30"));
    EXPECT_EQ(expiry.text(), QStringLiteral("03/30"));
    EXPECT_TRUE(field->cvcField()->isFirstResponder());

    EXPECT_FALSE(field->isValid());
    field->cvcField()->insertText(QStringLiteral("314"));
    EXPECT_FALSE(field->cvcField()->insertText(QStringLiteral("1"))); // three for a Visa
    EXPECT_TRUE(field->isValid());
    const PaymentCardParams card = field->cardParams();
    EXPECT_EQ(card.number, QStringLiteral("4242424242424242"));
    EXPECT_EQ(card.expMonth, 3);
    EXPECT_EQ(card.expYear, 2030);
    EXPECT_EQ(card.cvc, QStringLiteral("314"));
    EXPECT_GT(counter->changes, 5);

    // Backspace in an empty code steps back; clearing is silent and starts over.
    field->cvcField()->setText(QString());
    field->cvcField()->deleteBackward();
    EXPECT_TRUE(field->expirationField()->isFirstResponder());
    const int changes = counter->changes;
    field->clear();
    EXPECT_EQ(counter->changes, changes);
    EXPECT_FALSE(field->isValid());
    EXPECT_EQ(field->brand(), CardBrandUnknown);
}

TEST_F(CardField, TheNumberAndTheCodeAreSensitiveForInputMethods) {
    // The hints ask input methods not to store or predict what is typed; the expiry is not marked
    // sensitive.
    for (TextField* part : {field->numberField(), field->cvcField()}) {
        EXPECT_TRUE(part->inputHints().testFlag(Qt::ImhSensitiveData));
        EXPECT_TRUE(part->inputHints().testFlag(Qt::ImhNoPredictiveText));
        EXPECT_TRUE(part->inputHints().testFlag(Qt::ImhDigitsOnly));
    }
    EXPECT_FALSE(field->expirationField()->inputHints().testFlag(Qt::ImhSensitiveData));
}

TEST_F(CardField, ADisabledFieldTakesNoFocusAndRectsFollowTheText) {
    // A huge width leaves the text to decide the number's width: the short saved form must come
    // out narrower than the default.
    const QRectF wide(0, 0, 1e300, 45);
    const QRectF brand = field->brandImageRectForBounds(wide);
    EXPECT_EQ(brand, QRectF(10, 12, 32, 20));
    const QRectF placeholder = field->numberFieldRectForBounds(wide);
    const QRectF saved = field->numberFieldRectForBounds(wide, QStringLiteral("\u2022\u2022\u2022\u2022 4242"));
    // 10 of margin, 32 of image and 10 of gap put the number at 52.
    EXPECT_EQ(placeholder.left(), 52);
    EXPECT_GT(placeholder.width(), saved.width());
    EXPECT_TRUE(std::isfinite(placeholder.width()));
    field->setEnabled(false);
    // SetUp gave the number part the focus; disabling takes it away, and a new request is refused.
    EXPECT_FALSE(field->numberField()->isFirstResponder());
    EXPECT_FALSE(field->becomeFirstResponder());
}

} // namespace
