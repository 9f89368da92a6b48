/*
 * Shows a payment screen for one action and carries the payment through. It runs in one of two
 * modes: a saved card appears as a sheet over a darkened background, a new card as a full screen
 * with an editable field, and changeCreditCard turns the first into the second for good. Layout
 * goes top down, each control placed from the one before it. Paying locks the controls, runs a
 * chain of client calls and returns to the main thread to show either an error, which unlocks
 * them, or success, which closes the screen and then tells the delegate.
 */
#include "ui/screens/ORVBuyViewController.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"
#include "foundation/ORVStripeApiClient.h"
#include "model/ORVMessageAction.h"
#include "model/ORVUser.h"
#include "platform/core/Log.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Animator.h"
#include "platform/kit/AttributedString.h"
#include "platform/kit/Button.h"
#include "platform/kit/EffectView.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/Screen.h"
#include "platform/kit/Shake.h"
#include "platform/kit/TransitionCoordinator.h"
#include "ui/conversation/ORVProgressButton.h"
#include "ui/screens/ORVPaymentTextField.h"

#include <QTransform>

#include <algorithm>
#include <limits>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

const QString NewCardNumberPlaceholder = QStringLiteral("1234567812345678");
// The placeholder takes the card's last four digits, so "4242" is shown after three groups of four
// bullets.
const QString SavedCardNumberPlaceholder = QStringLiteral("\u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022 %@");

ParagraphStyle instructionParagraphStyle() {
    ParagraphStyle style;
    style.alignment = TextAlignmentCenter;
    style.lineSpacing = 2;
    return style;
}

// A raise in points as the text layout takes it: a percentage of the run's font height.
double baselineOffsetPercent(double points, const Font& font) {
    // With a line height of 50, a raise of 28 points becomes 56 percent.
    return points / font.lineHeight() * 100;
}

} // namespace

// Returns null for a missing action or user and for a negative amount; zero is accepted. The
// client may be null: the card lookup then falls back to a new card, and paying ends in the error
// text.
std::shared_ptr<ORVBuyViewController> ORVBuyViewController::initWithAction(
    const std::shared_ptr<ORVMessageAction>& action, const std::shared_ptr<ORVUser>& user,
    const std::shared_ptr<ORVStripeApiClient>& apiClient) {
    if (!action || !user) {
        log(LogLevel::Error, QStringLiteral("The payment screen needs a buy action and a user."));
        return nullptr;
    }
    if (action->amount() < 0) {
        log(LogLevel::Error, QStringLiteral("A buy action with an amount below zero cannot be paid."));
        return nullptr;
    }
    return make<ORVBuyViewController>(action, user, apiClient);
}

ORVBuyViewController::ORVBuyViewController(std::shared_ptr<ORVMessageAction> action, std::shared_ptr<ORVUser> user,
                                           std::shared_ptr<ORVStripeApiClient> apiClient)
    : action_(std::move(action)), user_(std::move(user)), apiClient_(std::move(apiClient)),
      accentColor_(ORVDefaultAccentColor()) {}

ORVBuyViewController::~ORVBuyViewController() = default;

// Needs the screen to be owned by a shared_ptr already, so it cannot be used in the constructor.
std::weak_ptr<ORVBuyViewController> ORVBuyViewController::weakSelf() {
    return std::static_pointer_cast<ORVBuyViewController>(shared_from_this());
}

Font ORVBuyViewController::thinFontWithSize(double size) {
    return Font::system(size, Font::Thin);
}

Font ORVBuyViewController::lightFontWithSize(double size) {
    return Font::system(size, Font::Light);
}

// Takes an amount in hundredths and drops a zero fraction: 1900 gives "19", 1905 gives "19.05" and
// 1999 gives "19.99". The separate form for 1 to 9 supplies the leading zero. Negative amounts are
// refused by initWithAction.
QString ORVBuyViewController::amountString(qint64 amount) {
    const qint64 whole = amount / 100;
    const qint64 cents = amount % 100;
    if (cents == 0) {
        return QString::number(whole);
    }
    return cents > 9 ? QStringLiteral("%1.%2").arg(whole).arg(cents) : QStringLiteral("%1.0%2").arg(whole).arg(cents);
}

QString ORVBuyViewController::amountString() const {
    return amountString(action_ ? action_->amount() : 0);
}

bool ORVBuyViewController::isUserLoggedIn() {
    return OrvMessagingSdk::isUserLoggedIn();
}

// MARK: building

void ORVBuyViewController::viewDidLoad() {
    View& root = *view();
    root.setBackgroundColor(Color::clear());

    // Everything but the darkening view lives in this container, so that the sheet can be slid in
    // and out with one transform while the darkening stays in place.
    containerView_ = make<View>();
    containerView_->setFrame(root.bounds());
    containerView_->setBackgroundColor(Color::clear());
    containerView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    root.addSubview(containerView_);

    backgroundView_ = make<EffectView>(ORVBlurEffectStyle());
    containerView_->addSubview(backgroundView_);

    // The handlers below are stored by views the screen owns; a strong capture would form a cycle
    // and keep the screen alive.
    const auto weak = weakSelf();
    cancelButton_ = BarButtonItem::make(ORVLocalization::localizedStringForKey(QStringLiteral("Cancel")));
    cancelButton_->setAction([weak] {
        if (auto self = weak.lock()) {
            self->cancel();
        }
    });
    navBar_ = make<NavigationBar>();
    auto item = std::make_shared<NavigationItem>();
    item->setTitle(QStringLiteral(""));
    item->setLeftBarButtonItems({cancelButton_});
    navBar_->pushItem(item, false);
    navBar_->setBackgroundImage(Image());
    navBar_->setShadowImage(Image());
    navBar_->setTranslucent(true);
    navBar_->setTintColor(accentColor_);
    containerView_->addSubview(navBar_);

    moneyLabel_ = make<Label>();
    moneyLabel_->setTextAlignment(TextAlignmentCenter);
    containerView_->addSubview(moneyLabel_);

    instructionLabel_ = make<Label>();
    instructionLabel_->setFont(Font::system(13));
    instructionLabel_->setNumberOfLines(3);
    containerView_->addSubview(instructionLabel_);

    paymentTextField_ = make<ORVPaymentTextField>();
    paymentTextField_->setFont(lightFontWithSize(24));
    paymentTextField_->setCursorColor(accentColor_);
    paymentTextField_->setBorderColor(Color::clear());
    paymentTextField_->setTextColor(ORVExtraDarkGrayColor(true));
    paymentTextField_->setPlaceholderColor(ORVMediumGrayColor().withAlpha(0.5));
    paymentTextField_->setDelegate(std::static_pointer_cast<PaymentCardTextFieldDelegate>(weak.lock()));
    containerView_->addSubview(paymentTextField_);

    buyButton_ = make<ORVProgressButton>();
    buyButton_->titleLabel()->setFont(Font::system(17));
    buyButton_->setTitle(ORVLocalization::localizedStringForKey(QStringLiteral("Pay Now")), ControlStateNormal);
    buyButton_->setTitleColor(Color::white(), ControlStateNormal);
    buyButton_->setTitleColor(Color::white().withAlpha(0.6), ControlStateHighlighted);
    buyButton_->setBackgroundColor(accentColor_);
    buyButton_->setAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) {
            self->onBuyTapped();
        }
    });
    // Starts out not shown. A valid new card shows it through paymentCardTextFieldDidChange; a
    // saved card shows it at once in setupSavedCreditCardUI.
    buyButton_->setShown(false);
    buyButton_->setAlpha(0);
    buyButton_->setShrinkOnProcessing(true);
    containerView_->addSubview(buyButton_);

    // Comes after all the controls are made, because the saved-card setup changes the field and
    // the button and may hide the controls while it loads.
    if (user_ && user_->hasPaymentInfo()) {
        setupSavedCreditCardUI();
    }
    // Has to follow the choice above, as the wording depends on isSavedCreditCardMode_.
    setInstructionLabelDefaultText();

    keyboardObserver_ = NotificationCenter::defaultCenter().addObserver(
        Keyboard::WillShowNotification, [weak](const Notification& notification) {
            if (auto self = weak.lock()) {
                self->keyboardWillShow(notification);
            }
        });
}

void ORVBuyViewController::setupSavedCreditCardUI() {
    isSavedCreditCardMode_ = true;
    const auto weak = weakSelf();
    changeCardButton_ = make<Button>(ButtonTypeSystem);
    changeCardButton_->setTitleColor(accentColor_, ControlStateNormal);
    changeCardButton_->setTitle(ORVLocalization::localizedStringForKey(QStringLiteral("Change Credit Card")),
                                ControlStateNormal);
    changeCardButton_->sizeToFit();
    changeCardButton_->setAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto self = weak.lock()) {
            self->changeCreditCard();
        }
    });
    containerView_->addSubview(changeCardButton_);

    darkenView_ = make<View>();
    darkenView_->setBackgroundColor(Color::black());
    darkenView_->setAlpha(0);
    // Index 0 of the root view puts it beneath the container, outside the part that slides.
    view()->insertSubview(darkenView_, 0);

    buyButton_->setShown(true);
    paymentTextField_->setPlaceholderColor(ORVExtraDarkGrayColor(true));
    // The saved number is shown as a placeholder, not as typed text, so the field is locked and
    // the placeholder gets the colour of real text.
    paymentTextField_->setEnabled(false);

    // Card details already held by the user object spare a request; an empty object means they
    // still have to be fetched.
    const QJsonObject cardInfo = user_->cardInfo();
    if (cardInfo.isEmpty()) {
        fetchCardInfo();
    } else {
        handleCardInfo(cardInfo);
    }
}

// Null entries are skipped: changeCardButton_ is absent in new-card mode. The casts give the
// different control types one common pointer type for the list.
void ORVBuyViewController::setControlsHidden(bool hidden) {
    for (View* control : {static_cast<View*>(changeCardButton_.get()), static_cast<View*>(paymentTextField_.get()),
                          static_cast<View*>(instructionLabel_.get()), static_cast<View*>(moneyLabel_.get()),
                          static_cast<View*>(buyButton_.get())}) {
        if (control) {
            control->setHidden(hidden);
        }
    }
}

// Hides the controls behind a spinner until cardInfoArrived undoes both, so each path out of here
// has to end in that method.
void ORVBuyViewController::fetchCardInfo() {
    setControlsHidden(true);
    loadingSpinner_ = make<ActivityIndicatorView>(static_cast<ActivityIndicatorViewStyle>(ORVActivityIndicatorViewStyleGray()));
    loadingSpinner_->setTransform(QTransform::fromScale(2, 2));
    containerView_->addSubview(loadingSpinner_);
    loadingSpinner_->startAnimating();

    if (!apiClient_) {
        cardInfoArrived(std::nullopt);
        return;
    }
    const auto weak = weakSelf();
    apiClient_->getCardInfoForUser(user_, [weak](const std::optional<QJsonObject>& card) {
        // The hop to the main thread comes before the lock, so a last reference to the screen is
        // not released on the client's thread.
        ORVEnsureMainThread([weak, card] {
            if (auto self = weak.lock()) {
                self->cardInfoArrived(card);
            }
        });
    });
}

void ORVBuyViewController::cardInfoArrived(const std::optional<QJsonObject>& card) {
    setControlsHidden(false);
    if (loadingSpinner_) {
        loadingSpinner_->stopAnimating();
        loadingSpinner_->removeFromSuperview();
        loadingSpinner_.reset();
    }
    // None saved, or the request failed: a new card then.
    if (!card) {
        changeCreditCard();
        return;
    }
    // Kept on the user, so that a later screen for the same user can skip the request.
    user_->setCardInfo(*card);
    handleCardInfo(*card);
}

void ORVBuyViewController::handleCardInfo(const QJsonObject& cardInfo) {
    paymentTextField_->setNumberPlaceholder(
        ORVFillPlaceholders(SavedCardNumberPlaceholder, {cardInfo.value(QStringLiteral("last4")).toString()}));
    paymentTextField_->setBrandImageOverride(
        ORVPaymentTextField::brandImageFromString(cardInfo.value(QStringLiteral("brand")).toString()));
    // The field's width is measured from the placeholder just set, so the controls have to be laid
    // out again.
    view()->setNeedsLayout();
}

// Leaves saved-card mode. The flag is cleared first because the instruction text, the field's
// width and the whole layout read it; nothing here sets it again.
void ORVBuyViewController::changeCreditCard() {
    isSavedCreditCardMode_ = false;
    setInstructionLabelDefaultText();

    buyButton_->setAlpha(0);
    buyButton_->setShown(false);

    paymentTextField_->setNumberPlaceholder(NewCardNumberPlaceholder);
    paymentTextField_->setPlaceholderColor(ORVMediumGrayColor().withAlpha(0.5));
    paymentTextField_->setBrandImageOverride(std::nullopt);
    paymentTextField_->setEnabled(true);
    paymentTextField_->becomeFirstResponder();

    if (changeCardButton_) {
        changeCardButton_->removeFromSuperview();
        // A null pointer makes layoutChangeCardButton and setControlsHidden pass over the button
        // from now on.
        changeCardButton_.reset();
    }

    instructionLabel_->setAlpha(0);
    const std::shared_ptr<Label> instruction = instructionLabel_;
    Animator::animate(0.15, 0.1, AnimationOptions{}, [instruction] { instruction->setAlpha(1); });

    const auto weak = weakSelf();
    // Running doLayout inside the block animates the change from the sheet's frames to the full
    // screen's.
    Animator::animate(
        0.3,
        [weak] {
            if (auto self = weak.lock()) {
                self->doLayout();
                if (self->darkenView_) {
                    self->darkenView_->setAlpha(0);
                }
            }
        },
        [weak](bool) {
            // The darkening view is removed only once it has faded; the null pointer then also
            // keeps the opening and closing code off the sheet path.
            if (auto self = weak.lock(); self && self->darkenView_) {
                self->darkenView_->removeFromSuperview();
                self->darkenView_.reset();
            }
        });
}

void ORVBuyViewController::paymentCardTextFieldDidChange(PaymentCardTextField& field) {
    // In saved-card mode the typed card is not used, so its validity must not hide the button.
    if (isSavedCreditCardMode_) {
        return;
    }
    buyButton_->setShown(field.isValid());
    // Also replaces an error left by an earlier attempt as soon as the user edits the card.
    setInstructionLabelDefaultText();
}

// MARK: texts

void ORVBuyViewController::setInstructionLabelDefaultText() {
    // The values are filled in order: amount, currency, app name. An amount of 1999 in "usd" puts
    // "$19.99 USD" into the sentence, and the same piece is built again below to find the range to
    // darken.
    const QString format = ORVLocalization::localizedStringForKey(
        isSavedCreditCardMode_ ? QStringLiteral("You're about to send $%@ %@ securely to %@")
                               : QStringLiteral("Enter your credit card to send $%@ %@ securely to %@"));
    const QString amount = amountString();
    const QString currency = action_ ? action_->currency().toUpper() : QString();
    const QString text = ORVFillPlaceholders(format, {amount, currency, ORVGetAppDisplayName()});

    TextAttributes whole;
    whole.foregroundColor = ORVDarkGrayColor(true);
    whole.paragraphStyle = instructionParagraphStyle();
    AttributedString attributed(text, whole);
    const QString highlighted = ORVFillPlaceholders(QStringLiteral("$%@ %@"), {amount, currency});
    // A translation may word it otherwise: then nothing is highlighted.
    if (const qsizetype at = text.indexOf(highlighted); at >= 0) {
        TextAttributes darker;
        darker.foregroundColor = ORVExtraDarkGrayColor(true);
        attributed.setAttributes({int(at), int(highlighted.size())}, darker);
    }
    instructionLabel_->setAttributedText(attributed);
    // The new text may need another height, and in saved-card mode the label's top depends on it.
    layoutInstructionLabel();
}

// MARK: layout

bool ORVBuyViewController::isPortrait() const {
    const InterfaceOrientation orientation = Screen::main().interfaceOrientation();
    return orientation == InterfaceOrientationPortrait || orientation == InterfaceOrientationPortraitUpsideDown;
}

// The share of the height left uncovered above the sheet: a view 800 high starts the sheet at 320
// in portrait, one 390 high at 78 in landscape.
double ORVBuyViewController::topFraction() const {
    return isPortrait() ? 0.4 : 0.2;
}

void ORVBuyViewController::viewDidLayoutSubviews() {
    doLayout();
}

// The order matters: the header reads the bar's frame, the card field reads the header's, and the
// change button and the label read the field's. In saved-card mode the label hangs on the buy
// button instead, which is why it comes last, after layoutButton.
void ORVBuyViewController::doLayout() {
    if (!isViewLoaded()) {
        return;
    }
    const QRectF bounds = view()->bounds();
    const double W = bounds.width(), H = bounds.height();
    if (isSavedCreditCardMode_) {
        const double D = topFraction() * H;
        navBar_->setFrame(QRectF(0, D - ORVStatusBarHeight(), W, ORVNavBarHeight()));
        backgroundView_->setFrame(QRectF(0, D, W, H - D));
        // Outside a size change the opening and closing animations set this frame, and an ordinary
        // layout pass leaves it to them.
        if (isTransitioningSize_ && darkenView_) {
            darkenView_->setFrame(QRectF(0, 0, W, D));
        }
    } else {
        navBar_->setFrame(QRectF(0, ORVSafeBoundsForView(view()).top(), W, ORVNavBarHeight()));
        backgroundView_->setFrame(bounds);
    }
    if (loadingSpinner_) {
        loadingSpinner_->setCenter(backgroundView_->frame().center());
    }
    layoutHeader();
    layoutPaymentTextField();
    layoutChangeCardButton();
    // In other passes the button keeps its place; it is positioned when the screen is being
    // presented and when the keyboard is about to show.
    if (isTransitioningSize_) {
        layoutButton();
    }
    layoutInstructionLabel();
}

void ORVBuyViewController::layoutHeader() {
    if (!isViewLoaded()) {
        return;
    }
    // Picks one set of measures for the fonts, the raise and the label height. A tall device gets
    // the large set unless it is a phone in landscape that is not extra wide.
    const bool large = ORVIsTallScreenDevice() && (ORVIsExtraWideScreenDevice() || !ORVIsLayoutPhoneInLandscape());
    const Font amountFont = thinFontWithSize(large ? 83.5 : 40);
    const Font signFont = lightFontWithSize(large ? 41 : 20);
    const double raise = large ? 28 : 13;
    const double height = large ? 65 : 30;

    const qint64 cents = action_ ? action_->amount() % 100 : 0;
    QString text = QStringLiteral("$") + amountString();
    // The raised small digits take the place of the point: 1999 becomes "$1999" with "$" and the
    // last "99" raised, while 1900 stays "$19" with just the sign raised.
    if (cents != 0) {
        text.remove(QLatin1Char('.'));
    }
    AttributedString attributed(text);
    TextAttributes small;
    small.font = signFont;
    small.baselineOffset = baselineOffsetPercent(raise, signFont);
    attributed.addAttributes({0, 1}, small);
    if (cents != 0 && text.size() >= 3) {
        attributed.addAttributes({int(text.size()) - 2, 2}, small);
    }
    moneyLabel_->setFont(amountFont);
    moneyLabel_->setAttributedText(attributed);

    const QRectF bounds = view()->bounds();
    double y;
    // In landscape with a new card the amount is placed from the status bar, not from the
    // navigation bar, which puts it higher and leaves more room above the keyboard.
    if (!isPortrait() && !isSavedCreditCardMode_) {
        y = ORVStatusBarHeight() + 10;
    } else if (ORVIsIpad() && isPortrait()) {
        y = 0.3 * bounds.height();
    } else {
        y = navBar_->frame().bottom() - 10;
    }
    moneyLabel_->setFrame(QRectF(0, y, bounds.width(), height));
}

// Adds the brand image's right edge, the number's width and 10 points: an edge at 40 and a number
// 200 wide give 250. The unbounded width keeps the available space from limiting the number, and
// 45 is the height layoutPaymentTextField uses. A saved card has no typed number, so its
// placeholder is measured.
double ORVBuyViewController::ccFieldWidth() const {
    const QRectF unbounded(0, 0, std::numeric_limits<double>::max(), 45);
    const QRectF brand = paymentTextField_->brandImageRectForBounds(unbounded);
    const QRectF number = isSavedCreditCardMode_
        ? paymentTextField_->numberFieldRectForBounds(unbounded, paymentTextField_->numberPlaceholder())
        : paymentTextField_->numberFieldRectForBounds(unbounded);
    return brand.right() + number.width() + 10;
}

// At most 80 percent of the view: in a width of 390, a field 350 wide gives 312 and one 250 wide
// gives 250.
double ORVBuyViewController::widthForLabelAndButton() const {
    return std::min(ccFieldWidth(), 0.8 * const_cast<ORVBuyViewController*>(this)->view()->bounds().width());
}

void ORVBuyViewController::layoutPaymentTextField() {
    const double width = ccFieldWidth();
    const double W = view()->bounds().width();
    paymentTextField_->setFrame(QRectF((W - width) / 2, moneyLabel_->frame().bottom() + 10, width, 45));
}

void ORVBuyViewController::layoutChangeCardButton() {
    if (!changeCardButton_) {
        return;
    }
    const QSizeF size = changeCardButton_->bounds().size();
    // Half the button's height is added so that its top edge touches the field's bottom; the size
    // comes from sizeToFit in the setup.
    changeCardButton_->setCenter(
        QPointF(view()->bounds().width() / 2, paymentTextField_->frame().bottom() + size.height() / 2));
}

// Also called whenever the text changes, so it checks that the view and the label exist.
void ORVBuyViewController::layoutInstructionLabel() {
    if (!isViewLoaded() || !instructionLabel_) {
        return;
    }
    const double W = view()->bounds().width();
    const double width = isPortrait() ? widthForLabelAndButton() : 0.9 * W;
    // The height is left open so that the text decides it, within the label's three lines.
    const double height = instructionLabel_->sizeThatFits(QSizeF(width, std::numeric_limits<double>::max())).height();
    double y;
    if (isSavedCreditCardMode_) {
        // The button may be sliding: its place without the slide.
        const double buttonTop = buyButton_->center().y() - buyButton_->bounds().height() / 2;
        y = buttonTop - height - 10;
    } else {
        // A new card has the keyboard open and its button may not be shown yet, so the text
        // follows the field.
        y = paymentTextField_->frame().bottom() + 10;
    }
    instructionLabel_->setFrame(QRectF((W - width) / 2, y, width, height));
}

QSizeF ORVBuyViewController::buyButtonSize() const {
    // This condition has to stay the same as the one in layoutButton. The other case, a new card
    // on a phone in landscape that is not wide, gets a compact button: a title 60 wide gives 80 by
    // 30.
    if (!ORVIsLayoutPhoneInLandscape() || ORVIsWideScreenDevice() || isSavedCreditCardMode_) {
        return QSizeF(widthForLabelAndButton(), 44);
    }
    const double titleWidth = buyButton_->titleLabel()->sizeThatFits(QSizeF(std::numeric_limits<double>::max(), 44)).width();
    return QSizeF(titleWidth + 20, 30);
}

void ORVBuyViewController::layoutButton() {
    if (!isViewLoaded()) {
        return;
    }
    // A frame set under a transform would not mean the button's plain place, so the transform is
    // taken off, the frame set, and the transform put back for any slide in progress.
    const QTransform kept = buyButton_->transform();
    buyButton_->setTransform(QTransform());
    const QSizeF size = buyButtonSize();
    const QRectF bounds = view()->bounds();
    if (!ORVIsLayoutPhoneInLandscape() || ORVIsWideScreenDevice() || isSavedCreditCardMode_) {
        // Sits 15 points above the keyboard: in a view 800 high with a keyboard of 300, a button
        // 44 high starts at 441.
        buyButton_->setFrame(QRectF((bounds.width() - size.width()) / 2,
                                    bounds.height() - keyboardHeight_ - size.height() - 15, size.width(), size.height()));
    } else {
        buyButton_->setFrame(
            QRectF(bounds.width() - size.width() - 10, ORVStatusBarHeight() + 10, size.width(), size.height()));
    }
    buyButton_->setCornerRadius(size.height() / 2);
    buyButton_->setTransform(kept);
}

void ORVBuyViewController::keyboardWillShow(const Notification& notification) {
    // Kept beyond this call, because a size change lays the button out again with the last height.
    keyboardHeight_ = notification.userInfo.value(Keyboard::FrameEndKey).toRectF().height();
    layoutButton();
}

void ORVBuyViewController::viewWillTransitionToSize(QSizeF size, TransitionCoordinator& coordinator) {
    ViewController::viewWillTransitionToSize(size, coordinator);
    // Lets doLayout move the darkening view and the buy button while the size changes; the
    // completion below clears it again.
    isTransitioningSize_ = true;
    const auto weak = weakSelf();
    coordinator.animateAlongsideTransition({}, [weak] {
        if (auto self = weak.lock()) {
            self->isTransitioningSize_ = false;
        }
    });
}

// MARK: opening and closing

void ORVBuyViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    paymentTextField_->becomeFirstResponder();
    // Skipped when the screen merely reappears, so the sheet is not sent back below the edge.
    if (isBeingPresented()) {
        layoutButton();
        if (isSavedCreditCardMode_ && darkenView_) {
            const QRectF bounds = view()->bounds();
            darkenView_->setFrame(bounds);
            // Starts the sheet one full view height down, out of sight; viewDidAppear slides it up
            // by clearing the transform.
            containerView_->setTransform(QTransform::fromTranslate(0, bounds.height()));
        }
    }
}

void ORVBuyViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // A presented view joins the window only after viewWillAppear: the field takes the keyboard now.
    if (paymentTextField_->isEnabled() && !paymentTextField_->numberField()->isFirstResponder()
        && !paymentTextField_->expirationField()->isFirstResponder() && !paymentTextField_->cvcField()->isFirstResponder()) {
        paymentTextField_->becomeFirstResponder();
    }
    if (!isBeingPresented() || !isSavedCreditCardMode_ || !darkenView_) {
        return;
    }
    // The animations hold the views directly, since darkenView_ may be reset while they run.
    const std::shared_ptr<View> darken = darkenView_;
    const std::shared_ptr<View> container = containerView_;
    const QRectF bounds = view()->bounds();
    const QRectF top(0, 0, bounds.width(), topFraction() * bounds.height());
    Animator::animate(0.15, [darken] { darken->setAlpha(0.5); });
    // While the sheet rises, the darkening shrinks from the whole view to the strip above it, so
    // it does not remain behind the blurred sheet.
    Animator::animate(0.3, [darken, container, top] {
        container->setTransform(QTransform());
        darken->setFrame(top);
    });
}

void ORVBuyViewController::cancel() {
    dismissWithPurchase(false);
}

void ORVBuyViewController::tellDelegateOfPurchase() {
    // The delegate is held weakly; if it is gone, the purchase is reported to nobody.
    if (auto delegate = delegate_.lock()) {
        delegate->buyViewControllerDidDismissWithPurchase(*this);
    }
}

void ORVBuyViewController::dismissWithPurchase(bool purchased) {
    // The completions hold the screen: the delegate reads it once it has closed.
    const auto self = std::static_pointer_cast<ORVBuyViewController>(shared_from_this());
    const auto closed = [self, purchased] {
        if (purchased) {
            self->tellDelegateOfPurchase();
        }
    };
    // Without a sheet the ordinary animated dismissal does the work. Otherwise the opening is
    // played backwards below.
    if (!isSavedCreditCardMode_ || !darkenView_) {
        dismissViewController(true, closed);
        return;
    }
    const std::shared_ptr<View> darken = darkenView_;
    const std::shared_ptr<View> container = containerView_;
    const QRectF bounds = view()->bounds();
    Animator::animate(0.15, [darken] { darken->setAlpha(0); });
    Animator::animate(
        0.3,
        [darken, container, bounds] {
            container->setTransform(QTransform::fromTranslate(0, bounds.height()));
            darken->setFrame(bounds);
        },
        [self, closed](bool) { self->dismissViewController(false, closed); });
}

// MARK: paying

void ORVBuyViewController::onBuyTapped() {
    // Clears an earlier error. The button and Cancel are then locked, so that a payment under way
    // can be neither started twice nor abandoned; showError unlocks both.
    setInstructionLabelDefaultText();
    buyButton_->setEnabled(false);
    buyButton_->setProcessing(true);
    cancelButton_->setEnabled(false);

    // Read on the main thread now: the chain runs on the clients' threads.
    const std::shared_ptr<ORVStripeApiClient> client = apiClient_;
    const std::shared_ptr<ORVUser> user = user_;
    const std::shared_ptr<ORVMessageAction> action = action_;
    const bool savedCard = isSavedCreditCardMode_;
    const bool loggedIn = isUserLoggedIn();
    const PaymentCardParams typed = paymentTextField_->cardParams();
    const ORVStripeCardParams card{typed.number, static_cast<quint32>(typed.expMonth),
                                   static_cast<quint32>(typed.expYear), typed.cvc};

    // The screen is locked only on the main thread, so it is never released elsewhere.
    const auto weak = weakSelf();
    const auto fail = [weak] {
        ORVEnsureMainThread([weak] {
            if (auto self = weak.lock()) {
                self->showError();
            }
        });
    };
    // The last step of each charge: no error means success.
    const auto finish = [weak, fail](const std::optional<ORVError>& error) {
        if (error) {
            fail();
            return;
        }
        ORVEnsureMainThread([weak] {
            if (auto self = weak.lock()) {
                self->showSuccessAndDismiss();
            }
        });
    };
    // Checked after the controls are locked; showError brings them back as for any other failure.
    if (!client) {
        fail();
        return;
    }
    if (savedCard) {
        // The saved card pays: there is no card to make a token of, whoever is logged in.
        client->chargeUser(user, action, QString(), finish);
        return;
    }
    // A new card is first exchanged for a token, and an empty token counts as failure. What
    // follows depends on the login state read when the button was tapped.
    client->getStripeToken(card, [client, user, action, loggedIn, fail, finish](const QString& token) {
        if (token.isEmpty()) {
            fail();
            return;
        }
        // Not logged in: the token is charged directly and no customer is made.
        if (!loggedIn) {
            client->chargeUser(user, action, token, finish);
            return;
        }
        // Logged in: the token goes into a customer first, and the charge then runs with an empty
        // token, as for a saved card. An error here stops the chain before anything is charged.
        client->createCustomerForUser(user, token,
                                      [client, user, action, fail, finish](const std::optional<ORVError>& error) {
                                          if (error) {
                                              fail();
                                              return;
                                          }
                                          // The next sheet fetches the newly saved card.
                                          user->setHasPaymentInfo(true);
                                          user->setCardInfo(QJsonObject());
                                          client->chargeUser(user, action, QString(), finish);
                                      });
    });
}

void ORVBuyViewController::showError() {
    ORVEnsureMainThread([this] {
        TextAttributes attributes;
        attributes.foregroundColor = ORVRedColor();
        attributes.paragraphStyle = instructionParagraphStyle();
        instructionLabel_->setAttributedText(AttributedString(
            ORVLocalization::localizedStringForKey(
                QStringLiteral("An error occurred while processing the card. Try again or use a different card.")),
            attributes));
        // Undoes the shrinking from processing, with the width worked out anew in case the layout
        // changed meanwhile.
        buyButton_->resetToWidth(buyButtonSize().width());
        buyButton_->setEnabled(true);
        cancelButton_->setEnabled(true);
        shake(paymentTextField_, 6, 10, 0.03, ShakeDirection::Horizontal);
        // Comes last, because the error text may have another height and, for a saved card, sits
        // above the button just reset.
        layoutInstructionLabel();
    });
}

void ORVBuyViewController::showSuccessAndDismiss() {
    ORVEnsureMainThread([this] {
        buyButton_->setCompleted();
        const auto weak = weakSelf();
        // The timer counts in milliseconds, so the delay in seconds is multiplied: 1.5 would give
        // 1500. It holds the screen weakly, and nothing happens if the screen has gone by then.
        closeTimer_.start(qint64(CloseDelay * 1000), [weak] {
            if (auto self = weak.lock()) {
                // Ends the keyboard notices before closing, so that none of them moves the button
                // during the closing animation.
                self->keyboardObserver_.reset();
                self->dismissWithPurchase(true);
            }
        });
    });
}
