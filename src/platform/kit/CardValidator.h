#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

namespace orv::platform::kit {

enum CardBrand { CardBrandVisa, CardBrandAmex, CardBrandMasterCard, CardBrandDiscover, CardBrandJCB,
    CardBrandDinersClub, CardBrandUnknown };

//! The checks of a payment card as typed: the brand from the number's first digits, the
//! lengths each brand issues, the Luhn checksum, an expiry month that has not passed, and a
//! security code of 3 digits (3 or 4 for American Express). Numbers are digits only.
class CardValidator {
public:
    //! The brand the digits typed so far belong to; Unknown until a prefix decides it.
    static CardBrand brandForNumber(const QString& digits);
    //! The lengths a brand's numbers have, shortest first (Unknown: 16).
    static std::vector<int> lengthsForBrand(CardBrand brand);
    static int maxLengthForBrand(CardBrand brand) { return lengthsForBrand(brand).back(); }
    static int maxCvcLengthForBrand(CardBrand brand) { return brand == CardBrandAmex ? 4 : 3; }

    static bool isDigits(const QString& text);
    static bool luhnValid(const QString& digits);
    //! A known brand, one of its lengths and the checksum.
    static bool numberValid(const QString& digits);
    //! Month 1-12 of a four-digit year, not before the month of `now` (local time), and at
    //! most 50 years ahead.
    static bool expiryValid(int month, int year, const QDateTime& now);
    static bool cvcValid(const QString& cvc, CardBrand brand);
};

} // namespace orv::platform::kit
