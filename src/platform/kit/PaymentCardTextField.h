#pragma once

#include "platform/kit/CardValidator.h"
#include "platform/kit/Image.h"
#include "platform/kit/TextField.h"
#include "platform/kit/View.h"

#include <QString>

#include <memory>
#include <optional>

namespace orv::platform::kit {

class ImageView;
class PaymentCardTextField;

//! The card as typed. It has no debug output on purpose: card fields are never logged.
struct PaymentCardParams {
    QString number;
    int expMonth = 0;
    int expYear = 0; //!< four digits
    QString cvc;
};

class PaymentCardTextFieldDelegate {
public:
    virtual ~PaymentCardTextFieldDelegate() = default;
    //! After every change of the card the user makes.
    virtual void paymentCardTextFieldDidChange(PaymentCardTextField&) {}
};

//! A one-line card entry: the brand image, then the number; once the number is complete and
//! valid, the number shrinks to its last four digits and the expiry ("MM/YY") and security code
//! follow it, and focus moves on by itself (Backspace in an empty part moves back). Each part
//! takes only what it can hold: digits, up to the brand's length; the number and the code are
//! marked sensitive for input methods, without prediction. The brand image follows the number's
//! prefix. Main thread only.
class PaymentCardTextField : public View, public TextFieldDelegate {
public:
    static constexpr double Padding = 10;
    static constexpr double Gap = 10;
    static constexpr QSizeF BrandImageSize{32, 20};

    PaymentCardTextField();
    ~PaymentCardTextField() override;
    void setup() override;

    void setFont(const Font& font);
    Font font() const;
    void setTextColor(const Color& color);
    void setCursorColor(const Color& color);
    void setBorderColor(std::optional<Color> color);
    void setPlaceholderColor(const Color& color);
    QString numberPlaceholder() const;
    void setNumberPlaceholder(const QString& placeholder);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    std::weak_ptr<PaymentCardTextFieldDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<PaymentCardTextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

    //! Focus on the first part that is not complete.
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool canBecomeFirstResponder() const override { return enabled_; }
    //! Empties every part, silently, and redraws the brand image.
    void clear();

    bool isValid() const;
    PaymentCardParams cardParams() const;
    CardBrand brand() const;

    //! Where the brand image sits for bounds.
    QRectF brandImageRectForBounds(const QRectF& bounds) const;
    //! Where the number sits for bounds: wide enough for the text given, else for what is typed,
    //! else for the placeholder.
    QRectF numberFieldRectForBounds(const QRectF& bounds, const std::optional<QString>& numberText = std::nullopt) const;

    //! The image drawn for a brand; subclasses may show another.
    virtual Image brandImageForCardBrand(CardBrand brand) const;
    //! The field's own image of a brand (drawn once, then shared).
    static Image brandImage(CardBrand brand);

    TextField* numberField() const { return number_.get(); }
    TextField* expirationField() const { return expiration_.get(); }
    TextField* cvcField() const { return cvc_.get(); }

    void layoutSubviews() override;
    QSizeF sizeThatFits(QSizeF size) const override;

    // The parts' gate and changes.
    bool shouldChangeText(TextField& field, TextRange range, const QString& replacement) override;
    void didChange(TextField& field) override;
    void didBeginEditing(TextField& field) override;
    void didEndEditing(TextField& field) override;
    void didDeleteBackwardWhenEmpty(TextField& field) override;

protected:
    //! Draws the brand image again (after an override changes).
    void updateBrandImage();

private:
    bool numberCompressed() const;
    std::optional<std::pair<int, int>> expiry() const;
    //! The part's text for a proposed edit, as it would be kept (formatted), or nullopt to refuse.
    std::optional<QString> accepted(TextField& field, const QString& proposed) const;
    void changed(TextField& field);

    std::shared_ptr<ImageView> brandView_;
    std::shared_ptr<TextField> number_;
    std::shared_ptr<TextField> expiration_;
    std::shared_ptr<TextField> cvc_;
    std::weak_ptr<PaymentCardTextFieldDelegate> delegate_;
    bool enabled_ = true;
};

} // namespace orv::platform::kit
