/*
 * Combines three text fields and a brand image into one card entry. Each edit goes through
 * shouldChangeText, which asks accepted() for the text to keep; changed() then updates the brand
 * image, moves the focus, asks for layout and tells the delegate last. Layout has two forms,
 * chosen by numberCompressed(): the full number alone, or its last digits with the expiry and the
 * code beside it. The fields' texts are the only store of the card, so brand, expiry and validity
 * are worked out from them on each call.
 */
#include "platform/kit/PaymentCardTextField.h"

#include "platform/core/Clock.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Make.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace orv::platform::kit {

namespace {

const QString ExpirationPlaceholder = QStringLiteral("MM/YY");
const QString CvcPlaceholder = QStringLiteral("CVC");
// What the compressed number shows, and the widths the other parts are measured for.
const QString LastDigitsSample = QStringLiteral("8888");
const QString ExpirationSample = QStringLiteral("88/88");
const QString CvcSample = QStringLiteral("8888");

// Drops the expiry's slash and any spaces, so "12/30" gives "1230".
QString digitsOf(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits.append(c);
    }
    return digits;
}

// A small card face: the brand's colour with its short name, or a plain grey card.
QImage drawBrand(CardBrand brand) {
    struct Look {
        QColor color;
        const char* label;
    };
    // Indexed by the brand's value, so the rows must stay in the order of the CardBrand enum; at()
    // throws for a value beyond the table.
    static const std::array<Look, 7> looks{{
        {QColor(26, 31, 113), "VISA"},
        {QColor(46, 119, 187), "AMEX"},
        {QColor(34, 34, 34), ""},
        {QColor(232, 120, 30), "DISC"},
        {QColor(11, 110, 60), "JCB"},
        {QColor(0, 84, 147), "DC"},
        {QColor(170, 170, 178), ""},
    }};
    const Look& look = looks.at(brand);
    // The bitmap has twice the pixels, 64 by 40 for a 32 by 20 image, while the painter's scale
    // lets the drawing below stay in points. brandImage() passes the same factor to Image, so the
    // two must change together.
    const double scale = 2;
    QImage image(int(PaymentCardTextField::BrandImageSize.width() * scale),
        int(PaymentCardTextField::BrandImageSize.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    const QRectF card(0.5, 0.5, PaymentCardTextField::BrandImageSize.width() - 1,
        PaymentCardTextField::BrandImageSize.height() - 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.color);
    painter.drawRoundedRect(card, 3, 3);
    if (brand == CardBrandMasterCard) {
        painter.setBrush(QColor(235, 0, 27));
        painter.drawEllipse(QPointF(12.5, 10), 6, 6);
        painter.setBrush(QColor(247, 158, 27, 220));
        painter.drawEllipse(QPointF(19.5, 10), 6, 6);
    } else if (brand == CardBrandUnknown) {
        painter.setBrush(QColor(255, 255, 255, 200));
        painter.drawRect(QRectF(0.5, 5, card.width(), 3.5));
        painter.drawRoundedRect(QRectF(4, 12, 12, 3), 1, 1);
    } else {
        QFont font(QStringLiteral("DejaVu Sans"));
        // Looks at the third character to tell a two-letter label, which gets the larger size,
        // from a longer one. A label drawn here needs at least two characters; the brands with
        // empty labels are handled in the branches above.
        font.setPixelSize(look.label[2] ? 8 : 9);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(card, Qt::AlignCenter, QString::fromLatin1(look.label));
    }
    painter.end();
    return image;
}

} // namespace

PaymentCardTextField::PaymentCardTextField() = default;

PaymentCardTextField::~PaymentCardTextField() = default;

// Needs the object to be owned by a shared_ptr already, because shared_from_this() supplies the
// delegate for the fields; that is why this work is not in the constructor. The other methods use
// the fields without a null check, so setup must run before them.
void PaymentCardTextField::setup() {
    View::setup();
    setClipsToBounds(true);
    brandView_ = make<ImageView>();
    brandView_->setContentMode(ViewContentModeScaleAspectFit);
    addSubview(brandView_);
    const auto self = std::static_pointer_cast<PaymentCardTextField>(shared_from_this());
    // Weak, because this view owns the fields and a strong reference back would keep both alive
    // forever.
    const std::weak_ptr<TextFieldDelegate> weak = std::static_pointer_cast<TextFieldDelegate>(self);
    const auto part = [&](const QString& placeholder, Qt::InputMethodHints hints) {
        auto field = make<TextField>();
        field->setPlaceholder(placeholder);
        field->setInputHints(hints | Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        field->setDelegate(weak);
        addSubview(field);
        return field;
    };
    // The number and the code must not reach an input method's history or prediction.
    number_ = part(QStringLiteral("1234567812345678"), Qt::ImhSensitiveData);
    expiration_ = part(ExpirationPlaceholder, Qt::ImhNone);
    cvc_ = part(CvcPlaceholder, Qt::ImhSensitiveData);
    setBorderColor(Color(QColor(199, 199, 204)));
    setCornerRadius(5);
    updateBrandImage();
}

Font PaymentCardTextField::font() const {
    return number_->font();
}

void PaymentCardTextField::setFont(const Font& font) {
    for (TextField* field : {number_.get(), expiration_.get(), cvc_.get()})
        field->setFont(font);
    // The part widths are measured with the number's font, so a new font moves everything to its
    // right.
    setNeedsLayout();
}

void PaymentCardTextField::setTextColor(const Color& color) {
    for (TextField* field : {number_.get(), expiration_.get(), cvc_.get()})
        field->setTextColor(color);
}

void PaymentCardTextField::setCursorColor(const Color& color) {
    for (TextField* field : {number_.get(), expiration_.get(), cvc_.get()})
        field->setTintColor(color);
}

void PaymentCardTextField::setBorderColor(std::optional<Color> color) {
    View::setBorderColor(color);
    // The width follows the colour: no colour, or a fully transparent one, removes the border
    // instead of leaving an invisible one.
    setBorderWidth(color && color->resolved().alpha() > 0 ? 1 : 0);
}

void PaymentCardTextField::setPlaceholderColor(const Color& color) {
    for (TextField* field : {number_.get(), expiration_.get(), cvc_.get()})
        field->setPlaceholderColor(color);
}

QString PaymentCardTextField::numberPlaceholder() const {
    return number_->placeholder();
}

void PaymentCardTextField::setNumberPlaceholder(const QString& placeholder) {
    number_->setPlaceholder(placeholder);
    // With nothing typed the placeholder sets the number's width, so the frame has to be worked
    // out again.
    setNeedsLayout();
}

void PaymentCardTextField::setEnabled(bool enabled) {
    enabled_ = enabled;
    for (TextField* field : {number_.get(), expiration_.get(), cvc_.get()})
        field->setEnabled(enabled);
    setUserInteractionEnabled(enabled);
}

// Picks the first part that still needs input, and falls through to the code when number and
// expiry are both valid, even if the code is already complete.
bool PaymentCardTextField::becomeFirstResponder() {
    if (!enabled_)
        return false;
    const QString digits = number_->text();
    if (!CardValidator::numberValid(digits))
        return number_->becomeFirstResponder();
    if (!expiry())
        return expiration_->becomeFirstResponder();
    return cvc_->becomeFirstResponder();
}

// Hands the call to whichever part has the focus; with none focused there is nothing to give up,
// and that counts as success.
bool PaymentCardTextField::resignFirstResponder() {
    for (TextField* field : {number_.get(), expiration_.get(), cvc_.get()}) {
        if (field->isFirstResponder())
            return field->resignFirstResponder();
    }
    return true;
}

void PaymentCardTextField::clear() {
    for (TextField* field : {number_.get(), expiration_.get(), cvc_.get()})
        field->setText(QString());
    // The brand is read from the number's text, so this has to come after the fields are emptied.
    updateBrandImage();
    setNeedsLayout();
}

CardBrand PaymentCardTextField::brand() const {
    return CardValidator::brandForNumber(number_->text());
}

// Gives a month and year only for a complete date that the validator accepts against the current
// clock. "12/30" becomes 12 and 2030; two-digit years always fall in 2000 to 2099.
std::optional<std::pair<int, int>> PaymentCardTextField::expiry() const {
    const QString digits = digitsOf(expiration_->text());
    if (digits.size() != 4)
        return std::nullopt;
    const int month = digits.left(2).toInt(), year = 2000 + digits.mid(2).toInt();
    if (!CardValidator::expiryValid(month, year, Clock::current().now()))
        return std::nullopt;
    return std::pair{month, year};
}

bool PaymentCardTextField::isValid() const {
    return CardValidator::numberValid(number_->text()) && expiry()
        && CardValidator::cvcValid(cvc_->text(), brand());
}

// Reports what was typed without validating it: an incomplete expiry leaves month and year at 0,
// while a complete but expired one is still filled in. Callers that need a usable card check
// isValid() as well.
PaymentCardParams PaymentCardTextField::cardParams() const {
    PaymentCardParams params;
    params.number = number_->text();
    const QString digits = digitsOf(expiration_->text());
    if (digits.size() == 4) {
        params.expMonth = digits.left(2).toInt();
        params.expYear = 2000 + digits.mid(2).toInt();
    }
    params.cvc = cvc_->text();
    return params;
}

QRectF PaymentCardTextField::brandImageRectForBounds(const QRectF& bounds) const {
    // Rounding down keeps the image's offset whole: a height of 45 leaves 12.5 above it, which
    // becomes 12.
    return QRectF(bounds.x() + Padding, bounds.y() + std::floor((bounds.height() - BrandImageSize.height()) / 2),
        BrandImageSize.width(), BrandImageSize.height());
}

QRectF PaymentCardTextField::numberFieldRectForBounds(const QRectF& bounds, const std::optional<QString>& numberText) const {
    QString measured = numberText.value_or(number_->text());
    if (measured.isEmpty())
        measured = number_->placeholder();
    // With the constants as they are, the number starts 52 points from the left edge: 10 padding,
    // 32 image, 10 gap.
    const double x = brandImageRectForBounds(bounds).right() + Gap;
    const double width = std::ceil(number_->textWidth(measured)) + TextField::CaretWidth;
    // The width is capped at the space left in the bounds and never goes negative, even when the
    // bounds end before x.
    return QRectF(x, bounds.y(), std::min(width, std::max(0.0, bounds.right() - x)), bounds.height());
}

Image PaymentCardTextField::brandImageForCardBrand(CardBrand brand) const {
    return brandImage(brand);
}

Image PaymentCardTextField::brandImage(CardBrand brand) {
    // Main thread only, like every view: drawn once per brand.
    static std::array<std::optional<Image>, 7> images;
    std::optional<Image>& image = images.at(brand);
    if (!image)
        image = Image(drawBrand(brand), 2);
    // The cache is shared by all instances, so a brand's drawing cannot depend on any one field's
    // settings.
    return *image;
}

// Goes through the virtual brandImageForCardBrand, so a subclass's image is used here too.
void PaymentCardTextField::updateBrandImage() {
    brandView_->setImage(brandImageForCardBrand(brand()));
}

// Focus counts as well as validity: returning to a finished number shows it in full again for
// editing.
bool PaymentCardTextField::numberCompressed() const {
    return CardValidator::numberValid(number_->text()) && !number_->isFirstResponder();
}

void PaymentCardTextField::layoutSubviews() {
    const QRectF area = bounds();
    brandView_->setFrame(brandImageRectForBounds(area));
    const bool compressed = numberCompressed();
    expiration_->setHidden(!compressed);
    cvc_->setHidden(!compressed);
    if (!compressed) {
        // The expiry and code keep their old frames in this form, which does no harm as they are
        // hidden.
        number_->setFrame(numberFieldRectForBounds(area));
        return;
    }
    // The number keeps its caret at the end, so the narrow part shows its last digits.
    const QRectF last = numberFieldRectForBounds(area, LastDigitsSample);
    number_->setFrame(last);
    number_->setSelectedRange({int(number_->text().size()), 0});
    // Measures with the number's font, which works for the other parts because setFont gives all
    // three the same one. Taking the wider of sample and placeholder below keeps a part's width
    // steady while the user types.
    const auto widthOf = [this](const QString& sample) {
        return std::ceil(number_->textWidth(sample)) + TextField::CaretWidth;
    };
    const double expirationX = last.right() + Gap;
    expiration_->setFrame(QRectF(expirationX, area.y(),
        std::max(widthOf(ExpirationSample), widthOf(ExpirationPlaceholder)), area.height()));
    cvc_->setFrame(QRectF(expiration_->frame().right() + Gap, area.y(),
        std::max(widthOf(CvcSample), widthOf(CvcPlaceholder)), area.height()));
}

// Ignores the size offered. The huge width keeps the cap in numberFieldRectForBounds from
// applying, so the result fits the whole typed number, or the placeholder, even while the number
// is shown compressed.
QSizeF PaymentCardTextField::sizeThatFits(QSizeF) const {
    const QRectF unbounded(0, 0, 1e9, 44);
    return QSizeF(numberFieldRectForBounds(unbounded).right() + Padding, 44);
}

// Refuses the whole edit if it holds a character the part cannot take, rather than filtering it
// out. Spaces are let through so that a pasted "4242 4242" works, and are then dropped; a slash is
// allowed in the expiry only.
std::optional<QString> PaymentCardTextField::accepted(TextField& field, const QString& proposed) const {
    for (const QChar c : proposed) {
        if (!c.isDigit() && c != QLatin1Char(' ') && !(&field == expiration_.get() && c == QLatin1Char('/')))
            return std::nullopt;
    }
    QString digits = digitsOf(proposed);
    if (&field == number_.get()) {
        // The limit comes from the proposed digits, not the current text, since the edit itself
        // may change the brand.
        if (digits.size() > CardValidator::maxLengthForBrand(CardValidator::brandForNumber(digits)))
            return std::nullopt;
        return digits;
    }
    if (&field == cvc_.get()) {
        // Here the brand comes from the number field, so the longest code allowed depends on the
        // number already typed.
        if (digits.size() > CardValidator::maxCvcLengthForBrand(brand()))
            return std::nullopt;
        return digits;
    }
    // The expiry: a first digit above 1 can only be a month of its own.
    if (!digits.isEmpty() && digits.at(0) > QLatin1Char('1'))
        digits.prepend(QLatin1Char('0'));
    if (digits.size() > 4)
        return std::nullopt;
    // The month is checked as soon as it has two digits, so "13" is refused at once, while a lone
    // "0" or "1" passes.
    if (digits.size() >= 2) {
        const int month = digits.left(2).toInt();
        if (month < 1 || month > 12)
            return std::nullopt;
    }
    // The slash appears only with the third digit: "12" stays as it is and "123" becomes "12/3".
    // Deleting that 3 proposes "12/", which is kept as "12", so the slash leaves with it.
    return digits.size() <= 2 ? digits : digits.left(2) + QLatin1Char('/') + digits.mid(2);
}

// True lets the field make the edit itself. When the kept text differs from the proposed one, the
// text is set here and false returned, so the raw edit is not applied on top; changed() is then
// called directly to report it.
bool PaymentCardTextField::shouldChangeText(TextField& field, TextRange range, const QString& replacement) {
    QString proposed = field.text();
    proposed.replace(range.location, range.length, replacement);
    const std::optional<QString> kept = accepted(field, proposed);
    if (!kept)
        return false;
    if (*kept == proposed)
        return true;
    // Formatted text (spaces dropped, the expiry's slash) replaces the edit as one change.
    field.setText(*kept);
    changed(field);
    return false;
}

void PaymentCardTextField::didChange(TextField& field) {
    changed(field);
}

// Both routes of an edit end here: didChange for one the field made, shouldChangeText for a
// reformatted one. The delegate comes last, so it sees the new brand image and focus.
void PaymentCardTextField::changed(TextField& field) {
    const auto keep = shared_from_this(); // the delegate may drop the field
    if (&field == number_.get()) {
        updateBrandImage();
        // A complete number moves on to the expiry.
        if (CardValidator::numberValid(number_->text()) && number_->isFirstResponder())
            expiration_->becomeFirstResponder();
    } else if (&field == expiration_.get()) {
        // A complete date that is not valid, such as an expired one, keeps the focus so that the
        // user can correct it.
        if (expiry() && expiration_->isFirstResponder())
            cvc_->becomeFirstResponder();
    }
    setNeedsLayout();
    if (auto delegate = delegate_.lock())
        delegate->paymentCardTextFieldDidChange(*this);
}

void PaymentCardTextField::didBeginEditing(TextField&) {
    // Focus decides between the two layouts, so gaining or losing it needs a new one even when no
    // text changed.
    setNeedsLayout();
}

void PaymentCardTextField::didEndEditing(TextField&) {
    setNeedsLayout();
}

// Steps back from the code to the expiry and from the expiry to the number; the number has nothing
// before it. Once the number has the focus, the next layout hides the other two parts.
void PaymentCardTextField::didDeleteBackwardWhenEmpty(TextField& field) {
    if (&field == cvc_.get())
        expiration_->becomeFirstResponder();
    else if (&field == expiration_.get())
        number_->becomeFirstResponder();
}

} // namespace orv::platform::kit
