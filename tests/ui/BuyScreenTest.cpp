// The payment sheet without a network: the amount and its texts, the brands by name, both
// modes and their switch, the layouts, the error state, and screenshots of both modes.
#include "kit/KitFixture.h"

#include "foundation/ORVLookHelpers.h"
#include "foundation/ORVStripeApiClient.h"
#include "model/ORVMessageAction.h"
#include "model/ORVUser.h"
#include "platform/kit/Button.h"
#include "platform/kit/EffectView.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/Screen.h"
#include "support/Screenshot.h"
#include "ui/conversation/ORVProgressButton.h"
#include "ui/screens/ORVBuyViewController.h"
#include "ui/screens/ORVPaymentTextField.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonObject>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

// Texts compare as standard strings, so that failures print them.
std::string str(const QString& text) {
    return text.toStdString();
}

// Amounts are in cents: 1200 is $12. The value is passed on unchecked, so tests can also build a
// negative one.
std::shared_ptr<ORVMessageAction> buyAction(qint64 amount, const QString& currency = QStringLiteral("usd")) {
    return ORVMessageAction::initWithDictionary({{QStringLiteral("_id"), QStringLiteral("action-1")},
                                                 {QStringLiteral("type"), QStringLiteral("buy")},
                                                 {QStringLiteral("text"), QStringLiteral("Buy")},
                                                 {QStringLiteral("amount"), amount},
                                                 {QStringLiteral("currency"), currency}});
}

// Counts how often the delegate hears of a purchase, so a test can tell a paid dismissal from a
// cancelled one and notice a double report.
class Purchases : public ORVBuyViewControllerDelegate {
public:
    int told = 0;
    void buyViewControllerDidDismissWithPurchase(ORVBuyViewController&) override { ++told; }
};

// Presents the sheet over a plain root controller in the fixture's window. Except where a test
// resizes it, the expected frames assume a window of 375 x 667 points.
class BuyScreen : public orv::test::KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        // The display name belongs to the whole application and ends up in the sheet's text
        // ("securely to Acme"), so it is saved here and restored in TearDown.
        displayName = QGuiApplication::applicationDisplayName();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Acme"));
        root = make<ViewController>();
        root->view()->setBackgroundColor(Color(QColor(250, 250, 250)));
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        screen.reset();
        // The main screen is shared by all tests; one of them turns it to landscape, which would
        // otherwise leak into the next.
        Screen::main().reset();
        QGuiApplication::setApplicationDisplayName(displayName);
        KitFixture::TearDown();
    }

    // Set up the user first, since the saved-card state decides both the mode and the animation. A
    // new card uses the controller's animated presentation; a saved card is presented without it,
    // because the sheet slides its own container. An earlier sheet must be dismissed before this
    // is called again.
    std::shared_ptr<ORVBuyViewController> present(qint64 amount, const QString& currency = QStringLiteral("usd")) {
        screen = ORVBuyViewController::initWithAction(buyAction(amount, currency), user, client);
        screen->setDelegate(purchases);
        screen->setModalPresentationStyle(ModalPresentationStyleOverCurrentContext);
        root->presentViewController(screen, !user->hasPaymentInfo());
        // Lets the queued work of the presentation finish, then settles the layout, so callers can
        // compare frames straight away.
        kit::testing::flush();
        window->layoutIfNeeded();
        return screen;
    }

    //! The user has a saved card whose details are known.
    void savedVisa() {
        // Both values are needed: with the flag alone the sheet would ask the client for the card,
        // fail and fall back to a new card.
        user->setHasPaymentInfo(true);
        user->setCardInfo({{QStringLiteral("last4"), QStringLiteral("4242")}, {QStringLiteral("brand"), QStringLiteral("Visa")}});
    }

    // Enters the text through each field's insertText, so formatting and validation take part. The
    // expiry is month then year: "1230" is December 2030.
    void typeCard(const QString& number, const QString& expiry, const QString& cvc) {
        ORVPaymentTextField& field = *screen->paymentTextField();
        field.numberField()->insertText(number);
        field.expirationField()->insertText(expiry);
        field.cvcField()->insertText(cvc);
        kit::testing::flush();
    }

    QString displayName;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<ORVUser> user = std::make_shared<ORVUser>();
    // No payment or messaging client: every request fails at once.
    std::shared_ptr<ORVStripeApiClient> client = std::make_shared<ORVStripeApiClient>(nullptr, nullptr);
    std::shared_ptr<Purchases> purchases = std::make_shared<Purchases>();
    // The sheet presented last; typeCard and the tests work on this one.
    std::shared_ptr<ORVBuyViewController> screen;
};

TEST(BuyScreenTexts, AmountsReadInWholeUnitsAndCents) {
    // Whole amounts lose their decimals, others keep two digits: 1290 gives "12.90" and 5 gives
    // "0.05". Thousands are not grouped.
    const std::pair<qint64, const char*> cases[] = {{1200, "12"}, {1205, "12.05"}, {1234, "12.34"}, {5, "0.05"},
                                                    {0, "0"}, {100000, "1000"}, {1290, "12.90"}};
    for (const auto& [amount, text] : cases)
        EXPECT_EQ(ORVBuyViewController::amountString(amount), QString::fromLatin1(text)) << amount;
}

TEST(BuyScreenTexts, BrandNamesMatchWithoutRegardToCase) {
    // Only the case is ignored, not the spacing: "American Express" is found, "americanexpress" is
    // unknown, like an unlisted or empty name.
    const std::pair<const char*, CardBrand> cases[] = {
        {"visa", CardBrandVisa},          {"Visa", CardBrandVisa},
        {"VISA", CardBrandVisa},          {"American Express", CardBrandAmex},
        {"MasterCard", CardBrandMasterCard}, {"discover", CardBrandDiscover},
        {"JCB", CardBrandJCB},            {"Diners Club", CardBrandDinersClub},
        {"Maestro", CardBrandUnknown},    {"", CardBrandUnknown},
        {"americanexpress", CardBrandUnknown},
    };
    for (const auto& [name, brand] : cases) {
        EXPECT_EQ(ORVPaymentTextField::brandFromString(QString::fromLatin1(name)), brand) << name;
        // Images are compared by content, so the unknown names must give the picture of the
        // unknown brand as well.
        EXPECT_EQ(ORVPaymentTextField::brandImageFromString(QString::fromLatin1(name)).qimage(),
            PaymentCardTextField::brandImage(brand).qimage()) << name;
    }
}

TEST_F(BuyScreen, ANegativeAmountIsRefusedBeforeTheSheetShows) {
    EXPECT_EQ(ORVBuyViewController::initWithAction(buyAction(-5), user, client), nullptr);
    EXPECT_EQ(ORVBuyViewController::initWithAction(nullptr, user, client), nullptr);
    // Zero is the lowest amount accepted; a refused action gives a null controller, so there is
    // nothing to present.
    EXPECT_NE(ORVBuyViewController::initWithAction(buyAction(0), user, client), nullptr);
}

// One amount with what both labels should show for it. The large label leaves out the decimal
// point and raises the cents instead, so $12.05 reads "$1205" there, while the instruction spells
// it out.
struct AmountCase {
    qint64 amount;
    const char* label;
    std::vector<TextRange> small; //!< the raised runs
    const char* instruction;
};

TEST_F(BuyScreen, TheAmountLabelRaisesTheSignAndCentsAndTheInstructionHighlightsTheSum) {
    // Ranges are start and length. In "$1205", {0, 1} is the sign and {3, 2} the "05"; in "$005"
    // the cents start at 2, after the single zero of the whole units. A whole amount has only its
    // sign raised.
    const AmountCase cases[] = {
        {1200, "$12", {{0, 1}}, "Enter your credit card to send $12 USD securely to Acme"},
        {1205, "$1205", {{0, 1}, {3, 2}}, "Enter your credit card to send $12.05 USD securely to Acme"},
        {5, "$005", {{0, 1}, {2, 2}}, "Enter your credit card to send $0.05 USD securely to Acme"},
    };
    for (const AmountCase& c : cases) {
        present(c.amount);
        const AttributedString& label = screen->moneyLabel()->attributedText();
        EXPECT_EQ(str(label.string()), c.label);
        for (int i = 0; i < label.length(); ++i) {
            const bool small = std::any_of(c.small.begin(), c.small.end(), [i](TextRange r) { return r.contains(i); });
            const TextAttributes at = label.attributesAt(i);
            // Only the raised characters carry a font and a baseline offset of their own; the
            // others must have neither.
            EXPECT_EQ(at.font.has_value(), small) << c.label << " at " << i;
            EXPECT_EQ(at.baselineOffset > 0, small) << c.label << " at " << i;
        }
        const AttributedString& instruction = screen->instructionLabel()->attributedText();
        EXPECT_EQ(str(instruction.string()), c.instruction);
        // Only "$<amount> USD" is in the darker colour.
        const QString sum = instruction.string().mid(instruction.string().indexOf(QLatin1Char('$')));
        const int start = int(instruction.string().indexOf(QLatin1Char('$')));
        // The sum begins at the dollar sign, so the position of " securely" within it is the
        // length of the dark run: 7 for "$12 USD", starting at character 31 of the sentence.
        const int length = int(sum.indexOf(QStringLiteral(" securely")));
        for (int i = 0; i < instruction.length(); ++i) {
            const bool dark = i >= start && i < start + length;
            EXPECT_EQ(instruction.attributesAt(i).foregroundColor,
                dark ? ORVExtraDarkGrayColor(true) : ORVDarkGrayColor(true)) << c.label << " at " << i;
        }
        // The root must be free again before the next amount is presented.
        screen->dismissViewController(false);
        kit::testing::flush();
    }
}

TEST_F(BuyScreen, NewCardModeCoversTheScreenAndShowsPayNowOnceTheCardIsValid) {
    // Fixes the date so that the expiry typed below, December 2030, lies in the future whenever
    // the test runs.
    clock->setNow(QDateTime(QDate(2026, 12, 19), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
    present(1234);
    EXPECT_FALSE(screen->isSavedCreditCardMode());
    EXPECT_EQ(screen->backgroundView()->frame(), QRectF(0, 0, 375, 667));
    EXPECT_EQ(screen->navBar()->frame(), QRectF(0, 0, 375, 44));
    EXPECT_TRUE(screen->paymentTextField()->numberField()->isFirstResponder());
    // The button for changing cards and the dimming view exist only with a saved card; here they
    // are null, not merely hidden.
    EXPECT_EQ(screen->changeCardButton(), nullptr);
    EXPECT_EQ(screen->darkenView(), nullptr);
    EXPECT_FALSE(screen->buyButton()->shown());
    // The field is centred under the amount; the instructions under the field.
    const QRectF field = screen->paymentTextField()->frame();
    EXPECT_DOUBLE_EQ(field.center().x(), 187.5);
    EXPECT_EQ(field.top(), screen->moneyLabel()->frame().bottom() + 10);
    // The label ends at 34 + 65 = 99, which puts the top of the card field at 109.
    EXPECT_EQ(screen->moneyLabel()->frame(), QRectF(0, 34, 375, 65));
    EXPECT_EQ(screen->instructionLabel()->frame().top(), field.bottom() + 10);

    // Two digits of the security code are not enough. The third makes the card valid and shows the
    // button, and deleting it hides the button again, so validity is judged on every edit and not
    // just once.
    typeCard(QStringLiteral("4242424242424242"), QStringLiteral("1230"), QStringLiteral("31"));
    EXPECT_FALSE(screen->buyButton()->shown());
    screen->paymentTextField()->cvcField()->insertText(QStringLiteral("4"));
    EXPECT_TRUE(screen->buyButton()->shown());
    screen->paymentTextField()->cvcField()->deleteBackward();
    EXPECT_FALSE(screen->buyButton()->shown());

    // The pay button rides 15 points above the keyboard, and follows a change of its height.
    Keyboard::shared().simulateShow(QRectF(0, 667 - 216, 375, 216));
    // The button is 44 high, so its centre plus 22 is its bottom edge: 667 - 216 - 15 = 436. With
    // the taller keyboard the edge moves up to 392.
    EXPECT_EQ(screen->buyButton()->center().y() + 22, 667 - 216 - 15);
    Keyboard::shared().simulateShow(QRectF(0, 667 - 260, 375, 260));
    EXPECT_EQ(screen->buyButton()->center().y() + 22, 667 - 260 - 15);
    EXPECT_EQ(screen->buyButton()->bounds().width(), screen->widthForLabelAndButton());
    // Half the height of 44, which makes the ends fully round.
    EXPECT_EQ(screen->buyButton()->cornerRadius(), 22);
    // The keyboard is shared between tests, so it is put away again.
    Keyboard::shared().simulateHide();
}

TEST_F(BuyScreen, SavedCardModeShowsTheCardAndSwitchesToANewOne) {
    savedVisa();
    present(1200);
    ASSERT_TRUE(screen->isSavedCreditCardMode());
    ORVPaymentTextField& field = *screen->paymentTextField();
    // The saved number appears as a placeholder, dots with the last four digits, because the full
    // number is not known here.
    EXPECT_EQ(field.numberPlaceholder(), QStringLiteral("\u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022 4242"));
    // With no digits typed the field sees an unknown brand, so the picture for that case is
    // replaced by the saved card's.
    EXPECT_EQ(field.brandImageForCardBrand(CardBrandUnknown).qimage(), PaymentCardTextField::brandImage(CardBrandVisa).qimage());
    EXPECT_FALSE(field.isEnabled());
    EXPECT_FALSE(field.numberField()->isFirstResponder());
    EXPECT_TRUE(screen->buyButton()->shown());
    EXPECT_EQ(str(screen->instructionLabel()->text()), "You're about to send $12 USD securely to Acme");
    // The sheet covers the lower 60 %, under a dimmed top.
    EXPECT_EQ(screen->backgroundView()->frame(), QRectF(0, 266.8, 375, 400.2));
    ASSERT_NE(screen->darkenView(), nullptr);
    // 667 x 0.4 = 266.8: the dimming ends exactly where the sheet begins, and 400.2 remain for the
    // sheet.
    EXPECT_EQ(screen->darkenView()->frame(), QRectF(0, 0, 375, 266.8));
    EXPECT_DOUBLE_EQ(screen->darkenView()->alpha(), 0.5);
    // The identity transform means the slide has come to rest at its final place.
    EXPECT_EQ(screen->containerView()->transform(), QTransform());
    ASSERT_NE(screen->changeCardButton(), nullptr);
    // The lower part is laid out from both ends: the change button hangs directly under the field,
    // and the instructions sit 10 points above the pay button.
    EXPECT_EQ(screen->changeCardButton()->frame().top(), field.frame().bottom());
    EXPECT_EQ(screen->instructionLabel()->frame().bottom(), screen->buyButton()->frame().top() - 10);

    // The card field's change does nothing in this mode.
    screen->paymentCardTextFieldDidChange(field);
    // The empty field is not a valid card, so handling the change as in new-card mode would have
    // hidden the button.
    EXPECT_TRUE(screen->buyButton()->shown());

    // Switching must undo everything the saved card brought along: the extra views, the disabled
    // field, the placeholder, the brand picture, the shown pay button and the shorter sheet.
    screen->changeCreditCard();
    kit::testing::flush();
    EXPECT_FALSE(screen->isSavedCreditCardMode());
    EXPECT_EQ(screen->changeCardButton(), nullptr);
    EXPECT_EQ(screen->darkenView(), nullptr);
    EXPECT_TRUE(field.isEnabled());
    EXPECT_TRUE(field.numberField()->isFirstResponder());
    EXPECT_EQ(field.numberPlaceholder(), QStringLiteral("1234567812345678"));
    // With the override gone, the picture follows the number being typed again.
    EXPECT_FALSE(field.brandImageOverride());
    EXPECT_FALSE(screen->buyButton()->shown());
    EXPECT_EQ(screen->backgroundView()->frame(), QRectF(0, 0, 375, 667));
    EXPECT_EQ(str(screen->instructionLabel()->text()), "Enter your credit card to send $12 USD securely to Acme");
}

TEST_F(BuyScreen, TheSavedCardSheetSlidesUpUnderTheDimmingAndBackDown) {
    savedVisa();
    // Animations normally finish at once in this suite; while this object lives they follow the
    // manual clock. It has to exist before the sheet is presented, or the slide would already be
    // over.
    kit::testing::RealMotion motion;
    present(1200);
    // Reads the transform as currently drawn, not the final value, which is set as soon as the
    // animation starts.
    const auto slide = [this] { return screen->containerView()->presentationTransform().dy(); };
    EXPECT_NEAR(slide(), 667, 1); // below the screen at first
    // Checked on the way: after 150 ms the sheet is still moving while the dimming has reached its
    // full 0.5. After 350 ms in all the sheet is at rest.
    kit::testing::advance(*clock, 150);
    EXPECT_GT(slide(), 0);
    EXPECT_LT(slide(), 667);
    EXPECT_NEAR(screen->darkenView()->presentationAlpha(), 0.5, 0.01);
    kit::testing::advance(*clock, 200);
    EXPECT_EQ(slide(), 0);
    EXPECT_EQ(screen->darkenView()->presentationFrame(), QRectF(0, 0, 375, 266.8));

    // Closing mirrors it, and only then the screen is dismissed; without a purchase the
    // delegate hears nothing.
    screen->cancel();
    // After 150 ms of closing the controller must still be presented, or the sheet would vanish in
    // the middle of its slide.
    kit::testing::advance(*clock, 150);
    EXPECT_EQ(root->presentedViewController(), screen.get());
    EXPECT_GT(slide(), 0);
    kit::testing::advance(*clock, 400);
    kit::testing::flush();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The zero here also gives the later count its starting point, as the same delegate serves
    // both halves of the test.
    EXPECT_EQ(purchases->told, 0);

    // With a purchase the delegate is told once the sheet has gone.
    present(1200);
    // Lets the opening slide finish first, so that the closing is measured from rest.
    kit::testing::advance(*clock, 400);
    screen->dismissWithPurchase(true);
    kit::testing::advance(*clock, 200);
    // At 200 ms the sheet is still closing, so the delegate must not have heard yet; 400 ms later
    // it has been told exactly once.
    EXPECT_EQ(purchases->told, 0);
    kit::testing::advance(*clock, 400);
    kit::testing::flush();
    EXPECT_EQ(purchases->told, 1);
}

TEST_F(BuyScreen, ASavedCardThatCannotBeFetchedOpensNewCardMode) {
    user->setHasPaymentInfo(true); // no card details: the sheet asks, and the client fails
    present(500);
    // The client fails at once, so the fallback is already complete when present() returns: the
    // spinner is gone, and the field and the amount are visible again.
    EXPECT_FALSE(screen->isSavedCreditCardMode());
    EXPECT_EQ(screen->loadingSpinner(), nullptr);
    EXPECT_FALSE(screen->paymentTextField()->isHidden());
    EXPECT_FALSE(screen->moneyLabel()->isHidden());
    EXPECT_TRUE(screen->paymentTextField()->numberField()->isFirstResponder());
}

TEST_F(BuyScreen, ANarrowPhoneInLandscapePutsANewCardsPayButtonTopRight) {
    // Screen bounds, orientation and window must agree before the sheet is presented, because its
    // layout depends on them.
    Screen::main().setBounds(QRectF(0, 0, 480, 320));
    Screen::main().setInterfaceOrientation(InterfaceOrientationLandscapeLeft);
    window->setFrame(QRectF(0, 0, 480, 320));
    present(1200);
    // No card has been typed, so the button is not shown, but its frame can be checked all the
    // same once it is laid out.
    screen->layoutButton();
    const QRectF button = screen->buyButton()->frame();
    EXPECT_EQ(button.height(), 30);
    // The right edge is at 470 and the top at 10, with a height of 30 instead of the usual 44.
    EXPECT_EQ(button.right(), 480 - 10);
    EXPECT_EQ(button.top(), 10);
    EXPECT_EQ(screen->moneyLabel()->frame().top(), 10);     // status bar (hidden) + 10
    EXPECT_EQ(screen->moneyLabel()->frame().height(), 30);  // the small amount

    // With a saved card it stays full width at the bottom.
    screen->dismissViewController(false);
    kit::testing::flush();
    savedVisa();
    present(1200);
    screen->layoutButton();
    EXPECT_EQ(screen->buyButton()->frame().height(), 44);
    // The bottom edge is at 305, 15 points above the window's edge, the same gap as over a
    // keyboard.
    EXPECT_EQ(screen->buyButton()->frame().bottom(), 320 - 15);
}

// A resize of the host is a size transition: the pay button is placed again during it.
TEST(BuyScreenRotation, TheHostsResizeMovesANewCardsPayButton) {
    // Uses a real host widget instead of the fixture's window, so the size change arrives as a Qt
    // resize event. Without the fixture, the test sets and resets the shared screen itself.
    HostWidget host;
    host.resize(320, 480);
    Screen::main().setBounds(QRectF(0, 0, 320, 480));
    auto root = make<ViewController>();
    host.setRootViewController(root);
    host.show();
    auto user = std::make_shared<ORVUser>();
    auto screen = ORVBuyViewController::initWithAction(buyAction(1200), user,
        std::make_shared<ORVStripeApiClient>(nullptr, nullptr));
    screen->setModalPresentationStyle(ModalPresentationStyleOverCurrentContext);
    root->presentViewController(screen, false);
    kit::testing::flush();
    EXPECT_EQ(screen->buyButton()->frame().height(), 44);

    // The screen is turned before the host is resized, so the layout run by the resize already
    // finds the new orientation and bounds.
    Screen::main().setInterfaceOrientation(InterfaceOrientationLandscapeLeft);
    Screen::main().setBounds(QRectF(0, 0, 480, 320));
    host.resize(480, 320);
    // Delivers the resize event; the flush after it completes the transition, which the next check
    // requires to be over.
    QApplication::processEvents();
    kit::testing::flush();
    EXPECT_FALSE(screen->isTransitioningSize());
    // The width depends on the button's content, so it is taken from the button; the position, the
    // height and the 10-point margin are what is tested.
    EXPECT_EQ(screen->buyButton()->frame(), QRectF(480 - 10 - screen->buyButton()->frame().width(), 10,
        screen->buyButton()->frame().width(), 30));
    screen->dismissViewController(false);
    kit::testing::flush();
    Screen::main().reset();
}

TEST_F(BuyScreen, AFailedPaymentShowsTheErrorAndMakesBothButtonsUsableAgain) {
    clock->setNow(QDateTime(QDate(2026, 12, 19), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
    present(1200);
    typeCard(QStringLiteral("4242424242424242"), QStringLiteral("1230"), QStringLiteral("314"));
    // The card itself is valid, so the failure comes from the client, which was built without a
    // payment client and cannot deliver a token.
    screen->onBuyTapped(); // no payment client: no token
    kit::testing::flush();
    EXPECT_EQ(str(screen->instructionLabel()->text()),
        "An error occurred while processing the card. Try again or use a different card.");
    EXPECT_EQ(screen->instructionLabel()->attributedText().attributesAt(0).foregroundColor, ORVRedColor());
    // After a failure the user must be able to try again or leave, so both buttons have to work
    // and the spinner has to stop.
    EXPECT_TRUE(screen->buyButton()->isEnabled());
    EXPECT_TRUE(screen->cancelButton()->isEnabled());
    EXPECT_FALSE(screen->buyButton()->activityIndicator()->isAnimating());
    EXPECT_EQ(screen->paymentTextField()->cardParams().number, QStringLiteral("4242424242424242")); // kept
    EXPECT_EQ(screen->paymentTextField()->transform(), QTransform());                               // shaken back

    // A change of the card puts the default text back; Cancel closes without a purchase.
    screen->paymentTextField()->cvcField()->deleteBackward();
    EXPECT_TRUE(screen->instructionLabel()->text().startsWith(QStringLiteral("Enter your credit card")));
    screen->cancel();
    kit::testing::flush();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(purchases->told, 0);
}

TEST_F(BuyScreen, PaymentSheetScreenshots) {
    // The fixed date keeps the typed card valid, so the pay button is in the picture.
    clock->setNow(QDateTime(QDate(2026, 12, 19), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
    present(1234);
    typeCard(QStringLiteral("4242424242424242"), QStringLiteral("1230"), QStringLiteral("314"));
    // The keyboard determines where the pay button sits, so it has to be up before the picture is
    // taken.
    Keyboard::shared().simulateShow(QRectF(0, 667 - 216, 375, 216));
    kit::testing::flush();
    EXPECT_SCREENSHOT(kit::testing::render(*window), "tests/ui/screenshots/payment-new-card.png");
    // The first sheet and the keyboard must be gone before the second picture, since both use the
    // same window and root controller.
    Keyboard::shared().simulateHide();
    screen->dismissViewController(false);
    kit::testing::flush();

    // Changes the user for the next present() only; the sheet already dismissed was opened in
    // new-card mode.
    savedVisa();
    present(1200);
    EXPECT_SCREENSHOT(kit::testing::render(*window), "tests/ui/screenshots/payment-saved-card.png");
}

} // namespace
