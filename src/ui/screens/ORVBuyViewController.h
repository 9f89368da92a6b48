#pragma once

#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/kit/Color.h"
#include "platform/kit/Font.h"
#include "platform/kit/PaymentCardTextField.h"
#include "platform/kit/ViewController.h"
#include "ui/screens/ORVBuyViewControllerDelegate.h"

#include <QJsonObject>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class ORVMessage;
class ORVMessageAction;
class ORVPaymentTextField;
class ORVProgressButton;
class ORVStripeApiClient;
class ORVUser;

namespace orv::platform::kit {
class ActivityIndicatorView;
class BarButtonItem;
class Button;
class EffectView;
class Label;
class NavigationBar;
class View;
} // namespace orv::platform::kit

//! The sheet on which the user pays for a buy action: the amount, the card field, one line of
//! instructions and "Pay Now". In new-card mode it covers the screen and the pay button slides
//! in once the card is valid; in saved-card mode (the user has payment information) it covers
//! the lower part over a dimmed top, shows the saved card's last digits and brand, and offers
//! "Change Credit Card".
//!
//! Paying runs one chain through the payment client: a saved card is charged without a token;
//! a new card becomes a token, then (for a logged-in user) the user's saved card, then pays. Any
//! failure, time-outs included, ends in the error state (red text, the field shakes, Pay Now and
//! Cancel usable again); success shows the check mark and closes the sheet 1.3 s later with a
//! purchase, Cancel staying disabled until then. Card fields are never logged. Main thread only;
//! the client's completions hop to the main thread before they touch a view.
class ORVBuyViewController : public orv::platform::kit::ViewController,
                             public orv::platform::kit::PaymentCardTextFieldDelegate {
public:
    static constexpr double CloseDelay = 1.3;

    //! The sheet for the action, or null (with a log line) for no action or user, or an amount
    //! below zero, which must not reach the service as a charge.
    static std::shared_ptr<ORVBuyViewController> initWithAction(const std::shared_ptr<ORVMessageAction>& action,
                                                                const std::shared_ptr<ORVUser>& user,
                                                                const std::shared_ptr<ORVStripeApiClient>& apiClient);
    //! Use initWithAction, which refuses what must not be shown.
    ORVBuyViewController(std::shared_ptr<ORVMessageAction> action, std::shared_ptr<ORVUser> user,
                         std::shared_ptr<ORVStripeApiClient> apiClient);
    ~ORVBuyViewController() override;

    static orv::platform::kit::Font thinFontWithSize(double size);
    static orv::platform::kit::Font lightFontWithSize(double size);
    //! An amount in hundredths as text: "12" for 1200, "12.05" for 1205, "0.05" for 5.
    static QString amountString(qint64 amount);
    QString amountString() const;
    //! Whether a user is logged in (an external identifier and a token are known).
    static bool isUserLoggedIn();

    std::shared_ptr<ORVUser> user() const { return user_; }
    std::shared_ptr<ORVMessageAction> action() const { return action_; }
    std::shared_ptr<ORVStripeApiClient> apiClient() const { return apiClient_; }
    std::shared_ptr<ORVMessage> message() const { return message_; }
    void setMessage(std::shared_ptr<ORVMessage> message) { message_ = std::move(message); }
    std::weak_ptr<ORVBuyViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ORVBuyViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    orv::platform::kit::Color accentColor() const { return accentColor_; }
    //! Set before the view loads: bar tint, cursor, pay button and change-card title.
    void setAccentColor(const orv::platform::kit::Color& color) { accentColor_ = color; }

    orv::platform::kit::View* containerView() const { return containerView_.get(); }
    orv::platform::kit::EffectView* backgroundView() const { return backgroundView_.get(); }
    ORVPaymentTextField* paymentTextField() const { return paymentTextField_.get(); }
    orv::platform::kit::Label* moneyLabel() const { return moneyLabel_.get(); }
    orv::platform::kit::Label* instructionLabel() const { return instructionLabel_.get(); }
    orv::platform::kit::NavigationBar* navBar() const { return navBar_.get(); }
    orv::platform::kit::BarButtonItem* cancelButton() const { return cancelButton_.get(); }
    ORVProgressButton* buyButton() const { return buyButton_.get(); }
    orv::platform::kit::Button* changeCardButton() const { return changeCardButton_.get(); }
    orv::platform::kit::View* darkenView() const { return darkenView_.get(); }
    orv::platform::kit::ActivityIndicatorView* loadingSpinner() const { return loadingSpinner_.get(); }
    double keyboardHeight() const { return keyboardHeight_; }
    bool isTransitioningSize() const { return isTransitioningSize_; }
    bool isSavedCreditCardMode() const { return isSavedCreditCardMode_; }

    // Actions.
    void cancel();
    void onBuyTapped();
    void changeCreditCard();
    void keyboardWillShow(const orv::platform::Notification& notification);
    void paymentCardTextFieldDidChange(orv::platform::kit::PaymentCardTextField& field) override;
    //! Closes the sheet and, with a purchase, tells the delegate once it is closed.
    void dismissWithPurchase(bool purchased);
    //! The failure state. Safe from any thread (waits for the main thread).
    void showError();
    //! The check mark, then the close with a purchase 1.3 s later. Safe from any thread.
    void showSuccessAndDismiss();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(QSizeF size, orv::platform::kit::TransitionCoordinator& coordinator) override;

    // The steps of building and laying out.
    void setupSavedCreditCardUI();
    void fetchCardInfo();
    void handleCardInfo(const QJsonObject& cardInfo);
    void setInstructionLabelDefaultText();
    void doLayout();
    void layoutHeader();
    void layoutPaymentTextField();
    void layoutChangeCardButton();
    void layoutInstructionLabel();
    void layoutButton();
    QSizeF buyButtonSize() const;
    double ccFieldWidth() const;
    double widthForLabelAndButton() const;

private:
    std::weak_ptr<ORVBuyViewController> weakSelf();
    bool isPortrait() const;
    //! The share of the height above the saved-card sheet.
    double topFraction() const;
    void tellDelegateOfPurchase();
    //! The change-card button, card field, texts and pay button, while the saved card loads.
    void setControlsHidden(bool hidden);
    //! The end of fetchCardInfo, on the main thread.
    void cardInfoArrived(const std::optional<QJsonObject>& card);

    std::shared_ptr<ORVMessageAction> action_;
    std::shared_ptr<ORVUser> user_;
    std::shared_ptr<ORVStripeApiClient> apiClient_;
    std::shared_ptr<ORVMessage> message_;
    std::weak_ptr<ORVBuyViewControllerDelegate> delegate_;
    orv::platform::kit::Color accentColor_;

    std::shared_ptr<orv::platform::kit::View> containerView_;
    std::shared_ptr<orv::platform::kit::EffectView> backgroundView_;
    std::shared_ptr<ORVPaymentTextField> paymentTextField_;
    std::shared_ptr<orv::platform::kit::Label> moneyLabel_;
    std::shared_ptr<orv::platform::kit::Label> instructionLabel_;
    std::shared_ptr<orv::platform::kit::NavigationBar> navBar_;
    std::shared_ptr<orv::platform::kit::BarButtonItem> cancelButton_;
    std::shared_ptr<ORVProgressButton> buyButton_;
    std::shared_ptr<orv::platform::kit::Button> changeCardButton_;
    std::shared_ptr<orv::platform::kit::View> darkenView_;
    std::shared_ptr<orv::platform::kit::ActivityIndicatorView> loadingSpinner_;
    double keyboardHeight_ = 0;
    bool isTransitioningSize_ = false;
    bool isSavedCreditCardMode_ = false;

    orv::platform::ObserverToken keyboardObserver_;
    orv::platform::Timer closeTimer_;
};
