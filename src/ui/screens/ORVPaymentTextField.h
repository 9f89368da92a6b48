#pragma once

#include "platform/kit/PaymentCardTextField.h"

#include <optional>

//! The payment screen's card field: the card entry, plus a brand image that can stand in for
//! whatever is typed (the saved card's brand while the field only shows its last digits).
class ORVPaymentTextField : public orv::platform::kit::PaymentCardTextField {
public:
    //! The field's image for a brand name from the service ("Visa", "American Express", ...),
    //! matched without regard to case; any other name, or none, gives the unknown brand's.
    static orv::platform::kit::Image brandImageFromString(const QString& brand);
    //! The brand of such a name.
    static orv::platform::kit::CardBrand brandFromString(const QString& brand);

    const std::optional<orv::platform::kit::Image>& brandImageOverride() const { return brandImageOverride_; }
    //! Stores the image (or none), then clears the field, which empties what was typed and
    //! draws the brand image again.
    void setBrandImageOverride(std::optional<orv::platform::kit::Image> image);

    orv::platform::kit::Image brandImageForCardBrand(orv::platform::kit::CardBrand brand) const override;

private:
    std::optional<orv::platform::kit::Image> brandImageOverride_;
};
