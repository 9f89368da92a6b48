/*
 * Fills one label with the text of the header's current form and sizes the header around it. Each
 * update method sets the form, the colour and the text together but leaves the frame alone, so a
 * caller runs sizeToFit() afterwards, once the header has its width. The form also picks the
 * insets used for sizing, which is why the update comes first and the fit second.
 */
#include "ui/conversation/ORVConversationHeaderView.h"

#include "foundation/ORVHelpers.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"
#include "platform/kit/AttributedString.h"
#include "platform/kit/Font.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"

#include <limits>

using namespace orv::platform::kit;

namespace {

// This text is also the localization key. The %@ is replaced after the lookup, so a translation
// has to keep that mark for the name to appear.
const QString kStartText = QStringLiteral(
    "This is the start of your conversation with the %@ team. We'll stay in touch to help you get the most out "
    "of your app.\nFeel free to leave us a message about anything that\u2019s on your mind. We\u2019ll get back "
    "to your questions, suggestions or anything else as soon as we can.");

} // namespace

ORVConversationHeaderView::ORVConversationHeaderView() : accentColor_(ORVDefaultAccentColor()) {}

void ORVConversationHeaderView::setup() {
    View::setup();
    textLabel_ = make<Label>();
    textLabel_->setNumberOfLines(0);
    // Writes into textLabel_, so the label has to exist by now.
    updateHeaderWithType(ORVConversationHeaderTypeConversationStart);
    addSubview(textLabel_);
    setBackgroundColor(std::nullopt);
}

void ORVConversationHeaderView::updateHeaderWithType(int type) {
    switch (type) {
    case ORVConversationHeaderTypeLoadMore:
        updateHeaderWithTypeLoadMore();
        break;
    case ORVConversationHeaderTypeLoading:
        updateHeaderWithTypeLoading();
        break;
    default:
        updateHeaderWithTypeConversationStart();
        break;
    }
}

// Common part of the two forms that deal with older messages; they differ in text and colour. The
// font and the centring travel in the attributes.
void ORVConversationHeaderView::updateHistoryForm(
    ORVConversationHeaderType type, const QString& key, const Color& color) {
    type_ = type;
    textLabel_->setTextColor(color);
    ParagraphStyle style = paragraphStyleWithLineSpacing(2, 0);
    style.alignment = TextAlignmentCenter;
    TextAttributes attributes;
    attributes.font = Font::italicSystem(12);
    attributes.paragraphStyle = style;
    textLabel_->setAttributedText(AttributedString(ORVLocalization::localizedStringForKey(key), attributes));
    textLabel_->setTextAlignment(TextAlignmentCenter);
}

void ORVConversationHeaderView::updateHeaderWithTypeLoadMore() {
    updateHistoryForm(ORVConversationHeaderTypeLoadMore, QStringLiteral("Show more..."), accentColor_);
}

void ORVConversationHeaderView::updateHeaderWithTypeLoading() {
    updateHistoryForm(ORVConversationHeaderTypeLoading, QStringLiteral("Retrieving history..."), ORVLightGrayColor());
}

void ORVConversationHeaderView::updateHeaderWithTypeConversationStart() {
    type_ = ORVConversationHeaderTypeConversationStart;
    textLabel_->setTextColor(ORVDarkGrayColor(false));
    textLabel_->setFont(Font::system(12));
    // The app's name is shown as it is, never read as a format.
    const QString text = ORVLocalization::localizedStringForKey(kStartText).replace(
        QStringLiteral("%@"), ORVGetAppDisplayName());
    // An iPad centres the text, other devices follow the direction of the script. The paragraph
    // style and the label get the same value so that they agree.
    const TextAlignment alignment = isIpad() ? TextAlignmentCenter : TextAlignmentNatural;
    ParagraphStyle style = paragraphStyleWithLineSpacing(2, 7);
    style.alignment = alignment;
    TextAttributes attributes;
    attributes.paragraphStyle = style;
    textLabel_->setAttributedText(AttributedString(text, attributes));
    textLabel_->setTextAlignment(alignment);
}

EdgeInsets ORVConversationHeaderView::insets() const {
    EdgeInsets insets = kLabelInsets;
    // Both history forms get 32 above the label instead of 12; the other sides stay the same.
    if (type_ == ORVConversationHeaderTypeLoading || type_ == ORVConversationHeaderTypeLoadMore) {
        insets.top = HistoryTopInset;
    }
    return insets;
}

// The header's width is the input: the label is measured at the width left between the insets,
// without a height limit, and the header takes the resulting height. With a width of 320 and side
// insets of 10 and 12 the label gets 298, and a text 60 high with a top inset of 12 makes the
// header 72 high.
void ORVConversationHeaderView::sizeToFitWithInsets(EdgeInsets insets) {
    const double labelWidth = bounds().width() - insets.left - insets.right;
    const double height =
        textLabel_->sizeThatFits(QSizeF(labelWidth, std::numeric_limits<double>::max())).height();
    QRectF frame = this->frame();
    frame.setHeight(height + insets.top + insets.bottom);
    setFrame(frame);
    textLabel_->setFrame(QRectF(insets.left, insets.top, labelWidth, height));
    // Centred in the header's own coordinates, wherever the header sits.
    textLabel_->setCenter(bounds().center());
}

ParagraphStyle ORVConversationHeaderView::paragraphStyleWithLineSpacing(double lineSpacing, double paragraphSpacing) {
    ParagraphStyle style;
    style.lineSpacing = lineSpacing;
    style.paragraphSpacing = paragraphSpacing;
    return style;
}

bool ORVConversationHeaderView::isIpad() {
    return ORVIsIpad();
}
