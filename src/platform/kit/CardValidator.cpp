/*
 * Checks card details from the typed text alone, without keeping state. The number's leading
 * digits give a brand, the brand gives the allowed lengths, and numberValid() joins both with the
 * checksum. The same brand sets how long a security code may be. Expiry is checked against a time
 * the caller passes in.
 */
#include "platform/kit/CardValidator.h"

#include <algorithm>

namespace orv::platform::kit {

namespace {

// The number's first `width` digits as a value, or -1 when fewer are typed.
int prefix(const QString& digits, int width) {
    // -1 lies outside every range tested below, so a prefix still being typed matches no brand:
    // "5" is Unknown, and "51" is MasterCard.
    return digits.size() >= width ? digits.left(width).toInt() : -1;
}

bool inRange(int value, int low, int high) {
    return value >= low && value <= high;
}

} // namespace

bool CardValidator::isDigits(const QString& text) {
    // Accepts ASCII digits only, not those of other scripts. Empty text passes, so callers that
    // need a digit check for that themselves.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

CardBrand CardValidator::brandForNumber(const QString& digits) {
    if (digits.isEmpty() || !isDigits(digits))
        return CardBrandUnknown;
    const int one = prefix(digits, 1), two = prefix(digits, 2), three = prefix(digits, 3), four = prefix(digits, 4);
    if (one == 4)
        return CardBrandVisa;
    if (two == 34 || two == 37)
        return CardBrandAmex;
    if (inRange(two, 51, 55) || inRange(four, 2221, 2720))
        return CardBrandMasterCard;
    if (four == 6011 || inRange(three, 644, 649) || two == 65)
        return CardBrandDiscover;
    if (inRange(four, 3528, 3589))
        return CardBrandJCB;
    if (inRange(three, 300, 305) || three == 309 || two == 36 || two == 38 || two == 39)
        return CardBrandDinersClub;
    return CardBrandUnknown;
}

// Each list must be non-empty and ascending, since maxLengthForBrand() takes its last entry.
std::vector<int> CardValidator::lengthsForBrand(CardBrand brand) {
    switch (brand) {
    // The longest length is where typing stops and focus moves on, so lengths that only a few
    // issuers use (19-digit Visa, Discover and JCB) are left out.
    case CardBrandVisa: return {13, 16};
    case CardBrandAmex: return {15};
    case CardBrandMasterCard:
    case CardBrandDiscover:
    case CardBrandJCB: return {16};
    case CardBrandDinersClub: return {14, 16};
    case CardBrandUnknown: break;
    }
    return {16};
}

// Going from the right, every second digit is doubled, and 9 is taken off a result above 9. For
// "59", 9 stays and 5 becomes 10, then 1; the sum of 10 is valid.
bool CardValidator::luhnValid(const QString& digits) {
    if (digits.isEmpty() || !isDigits(digits))
        return false;
    int sum = 0;
    bool doubled = false;
    for (auto it = digits.crbegin(); it != digits.crend(); ++it) {
        int d = it->digitValue();
        if (doubled) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

bool CardValidator::numberValid(const QString& digits) {
    const CardBrand brand = brandForNumber(digits);
    if (brand == CardBrandUnknown)
        return false;
    const std::vector<int> lengths = lengthsForBrand(brand);
    return std::find(lengths.begin(), lengths.end(), int(digits.size())) != lengths.end() && luhnValid(digits);
}

bool CardValidator::expiryValid(int month, int year, const QDateTime& now) {
    if (month < 1 || month > 12)
        return false;
    const QDate today = now.toLocalTime().date();
    // Years are compared in full, so a two-digit year fails. A year 50 ahead passes and 51 ahead
    // does not.
    if (year < today.year() || year > today.year() + 50)
        return false;
    // A card stays valid through its whole expiry month: in June, month 6 of the same year passes
    // and month 5 fails.
    return year > today.year() || month >= today.month();
}

bool CardValidator::cvcValid(const QString& cvc, CardBrand brand) {
    return isDigits(cvc) && cvc.size() >= 3 && cvc.size() <= maxCvcLengthForBrand(brand);
}

} // namespace orv::platform::kit
