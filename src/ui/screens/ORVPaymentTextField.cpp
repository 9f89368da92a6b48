/*
 * Turns card brand names into the kit's brand values and lets a single image stand in for the
 * picture of every brand.
 */
#include "ui/screens/ORVPaymentTextField.h"

#include <array>
#include <utility>

using namespace orv::platform::kit;

CardBrand ORVPaymentTextField::brandFromString(const QString& brand) {
    static const std::array<std::pair<const char*, CardBrand>, 6> names{{
        {"visa", CardBrandVisa},
        {"american express", CardBrandAmex},
        {"mastercard", CardBrandMasterCard},
        {"discover", CardBrandDiscover},
        {"jcb", CardBrandJCB},
        {"diners club", CardBrandDinersClub},
    }};
    // Case is ignored but the whole name must match: "VISA" is found, while "visa debit" or an
    // empty string falls through to CardBrandUnknown.
    const QString lower = brand.toLower();
    for (const auto& [name, value] : names) {
        if (lower == QLatin1String(name)) {
            return value;
        }
    }
    return CardBrandUnknown;
}

Image ORVPaymentTextField::brandImageFromString(const QString& brand) {
    return brandImage(brandFromString(brand));
}

void ORVPaymentTextField::setBrandImageOverride(std::optional<Image> image) {
    brandImageOverride_ = std::move(image);
    clear();
}

Image ORVPaymentTextField::brandImageForCardBrand(CardBrand brand) const {
    // A set override wins for unknown brands too; an empty optional brings back the base class's
    // pictures.
    return brandImageOverride_ ? *brandImageOverride_ : PaymentCardTextField::brandImageForCardBrand(brand);
}
