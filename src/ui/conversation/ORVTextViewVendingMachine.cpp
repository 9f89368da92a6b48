/*
 * Builds message text views with one set of settings, decides which text a message shows, and
 * measures that text at a width. setTextForMessage and sizeForMessage both take their text from
 * textForMessage, so the text measured is the text displayed. Sizes go into a cache that may be
 * shared with other holders; when no view is passed in, a private view without link detectors is
 * filled and measured. Links react through a tap recognizer that begins only over a link.
 */
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"
#include "model/ORVMVMessage.h"
#include "platform/kit/Appearance.h"
#include "platform/kit/GestureRecognizer.h"
#include "platform/kit/Make.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/TextView.h"

#include <limits>

using namespace orv::platform::kit;

namespace {

// Enough widths for a rotation and a few window sizes.
constexpr int CachedWidths = 16;

// A tap on a message text counts only on a link, so that taps elsewhere reach the row.
class LinkTapDelegate : public GestureRecognizerDelegate {
public:
    // Refuses the tap unless the recognizer sits on a text view and its point hits a link; the
    // handler uses the point again once the tap has ended.
    bool shouldBegin(GestureRecognizer& recognizer) override {
        auto* textView = dynamic_cast<TextView*>(recognizer.view());
        return textView && textView->linkAt(recognizer.locationInView(textView));
    }
};

std::shared_ptr<TapGestureRecognizer> newLinkTap() {
    // One delegate for the process: it keeps no state.
    static const auto* delegate = new std::shared_ptr<GestureRecognizerDelegate>(std::make_shared<LinkTapDelegate>());
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->setDelegate(*delegate);
    tap->setHandler([](GestureRecognizer& recognizer) {
        auto* textView = dynamic_cast<TextView*>(recognizer.view());
        if (textView && recognizer.state() == GestureRecognizer::State::Ended) {
            textView->tapLinkAt(recognizer.locationInView(textView));
        }
    });
    return tap;
}

std::shared_ptr<ORVTextSizeCache> newCache() {
    return std::make_shared<ORVTextSizeCache>(CachedWidths);
}

} // namespace

ORVTextViewVendingMachine::ORVTextViewVendingMachine() : cache_(newCache()) {}

ORVTextViewVendingMachine::ORVTextViewVendingMachine(std::shared_ptr<ORVTextSizeCache> cache)
    : cache_(cache ? std::move(cache) : newCache()) {}

// Sizes already measured stay in the old cache, which other holders may still use. A null argument
// gives this object a new empty cache, so cache_ is not left null.
void ORVTextViewVendingMachine::setCache(std::shared_ptr<ORVTextSizeCache> cache) {
    cache_ = cache ? std::move(cache) : newCache();
}

std::shared_ptr<TextView> ORVTextViewVendingMachine::newTextView() const {
    return newTextViewInternal();
}

std::shared_ptr<TextView> ORVTextViewVendingMachine::newTextViewInternal() {
    auto textView = make<TextView>();
    textView->setBackgroundColor(Color::clear());
    textView->setTextContainerInset(EdgeInsets{});
    textView->setLineFragmentPadding(0);
    textView->setEditable(false);
    textView->setScrollEnabled(false);
    textView->setDataDetectorTypes(DataDetectorTypeAll);
    textView->addGestureRecognizer(newLinkTap());
    return textView;
}

TextView& ORVTextViewVendingMachine::textMeasurementView() {
    if (!textMeasurementView_) {
        textMeasurementView_ = newTextViewInternal();
        textMeasurementView_->setDataDetectorTypes(DataDetectorTypeNone);
    }
    return *textMeasurementView_;
}

// The location type is tested first, so its own text() is not shown. An empty but non-null text of
// a listed type is returned as it is; the fallback is consulted just for types outside the list.
QString ORVTextViewVendingMachine::textForMessage(const ORVMVMessage* message) {
    if (!message) {
        return {};
    }
    const QString type = message->type();
    if (type == QStringLiteral("location")) {
        return ORVLocalization::localizedStringForKey(QStringLiteral("Could not send location"));
    }
    static const QStringList textTypes = {QStringLiteral("text"), QStringLiteral("file"), QStringLiteral("image"),
        QStringLiteral("carousel"), QStringLiteral("list")};
    if (textTypes.contains(type)) {
        return message->text();
    }
    const QString fallback = message->textFallback();
    if (!fallback.isEmpty()) {
        return fallback;
    }
    return ORVLocalization::localizedStringForKey(QStringLiteral("Unsupported message type"));
}

void ORVTextViewVendingMachine::setTextForMessage(const ORVMVMessage* message, TextView& textView,
    const Color& accentColor, const Color& userMessageTextColor) {
    // A null message yields a null text, so the return below also guards the later dereference of
    // message.
    const QString text = textForMessage(message);
    if (text.isNull()) {
        return;
    }
    const bool own = message->isFromCurrentUser();
    TextAttributes links;
    links.foregroundColor = own ? userMessageTextColor : accentColor;
    links.underline = true;
    textView.setLinkTextAttributes(links);

    TextAttributes attributes;
    attributes.font = messageFont();
    attributes.foregroundColor = own ? userMessageTextColor : ORVExtraDarkGrayColor(true);
    ParagraphStyle paragraph;
    paragraph.lineSpacing = 1.05;
    attributes.paragraphStyle = paragraph;
    // Plain text only: links come from the view's detectors, never from the text itself.
    textView.setAttributedText(AttributedString(text, attributes));
}

QSizeF ORVTextViewVendingMachine::sizeForMessage(const ORVMVMessage* message, double width, TextView* textView) {
    const QString text = textForMessage(message);
    if (text.isNull()) {
        return {0, 0};
    }
    // The key is the exact width, so 250 and 250.5 have separate tables. The cache owns each
    // inserted table, and in a cache made here, limited to 16, a further width evicts the least
    // recently used one.
    QHash<QString, QSizeF>* sizes = cache_->object(width);
    if (!sizes) {
        sizes = new QHash<QString, QSizeF>;
        cache_->insert(width, sizes);
    }
    if (auto cached = sizes->constFind(text); cached != sizes->constEnd() && !cached->isNull()) {
        return *cached;
    }
    TextView* measuring = textView;
    if (!measuring) {
        measuring = &textMeasurementView();
        // Colours do not change the size, so any will do here. Font and line spacing do, and this
        // call sets them just as for a displayed view.
        setTextForMessage(message, *measuring, Color::clear(), ORVDefaultUserMessageTextColor());
    }
    const QSizeF size = measuring->sizeThatFits(QSizeF(width, std::numeric_limits<double>::max()));
    sizes->insert(text, size);
    return size;
}

Font ORVTextViewVendingMachine::messageFont() {
    // Cache keys hold the width and the text but no font, so stored sizes stay right because the
    // font cannot change after this first read.
    static const Font font = Appearance::shared().textViewFont.value_or(Font::system(16));
    return font;
}
