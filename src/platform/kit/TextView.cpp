/*
 * Turns a text and its look settings into a layout that can be measured, drawn and tapped. Setters
 * that affect the look raise a revision, which makes both the decorated text and the cached layout
 * stale. Non-empty text is measured, drawn and hit-tested through layoutFor, which decorates the
 * text, derives a container from the width and asks the cache. A tap looks up its link in that
 * same layout, then consults the delegate before the URL opener.
 */
#include "platform/kit/TextView.h"

#include "platform/app/UrlOpener.h"
#include "platform/kit/Appearance.h"

#include <QPainter>

#include <cmath>

namespace orv::platform::kit {

TextView::TextView() = default;
TextView::~TextView() = default;

void TextView::setup() {
    View::setup();
}

void TextView::setText(const QString& text) {
    text_ = AttributedString(text);
    textDidChange();
}

void TextView::setAttributedText(const AttributedString& text) {
    // Equal text leaves the revision alone, so the cached layout survives and no redraw is
    // requested.
    if (text == text_) {
        return;
    }
    text_ = text;
    textDidChange();
}

// The view's own font wins, then the shared appearance's, then the system font.
Font TextView::font() const {
    if (font_) {
        return *font_;
    }
    if (const auto& appearance = Appearance::shared().textViewFont) {
        return *appearance;
    }
    return Font::system(12);
}

void TextView::setFont(std::optional<Font> font) {
    font_ = std::move(font);
    textDidChange();
}

void TextView::setTextColor(const Color& color) {
    textColor_ = color;
    textDidChange();
}

void TextView::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    textDidChange();
}

void TextView::setTextContainerInset(EdgeInsets inset) {
    inset_ = inset;
    textDidChange();
}

void TextView::setLineFragmentPadding(double padding) {
    padding_ = padding;
    textDidChange();
}

void TextView::setMaximumNumberOfLines(int lines) {
    // Negative counts become 0, which means no limit.
    maximumNumberOfLines_ = std::max(0, lines);
    textDidChange();
}

void TextView::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    textDidChange();
}

void TextView::setDataDetectorTypes(unsigned types) {
    detectorTypes_ = types;
    textDidChange();
}

void TextView::setLinkTextAttributes(const TextAttributes& attributes) {
    linkAttributes_ = attributes;
    textDidChange();
}

// Both caches compare against this revision, so a setting that changes the layout or the colours
// must end here.
void TextView::textDidChange() {
    ++revision_;
    setNeedsDisplay();
}

AttributedString TextView::displayedText() const {
    if (displayed_ && displayed_->first == revision_) {
        return displayed_->second;
    }
    AttributedString shown = text_;
    if (detectorTypes_ != DataDetectorTypeNone) {
        for (const auto& link : DataDetector::detect(text_.string(), detectorTypes_)) {
            // An explicit link wins over a detected one; only the first character of the detected
            // range is checked.
            if (text_.attributesAt(link.range.location).link.isEmpty()) {
                TextAttributes attributes;
                attributes.link = link.url;
                shown.addAttributes(link.range, attributes);
            }
        }
    }
    TextAttributes look = linkAttributes_;
    // The overlay carries looks only, so it must not bring a URL of its own to the link runs.
    look.link = QUrl();
    if (!look.foregroundColor) {
        look.foregroundColor = tintColor();
    }
    // The runs are taken before the loop because it changes the text they describe.
    const std::vector<AttributedString::Run> runs = shown.runs();
    for (const auto& run : runs) {
        if (!run.attributes.link.isEmpty()) {
            shown.addAttributes(TextRange{run.start, run.length}, look);
        }
    }
    displayed_.emplace(revision_, shown);
    return shown;
}

TextContainer TextView::containerFor(QSizeF size) const {
    TextContainer container;
    // Height 0 means unlimited, so the view's height never truncates the text; only the line limit
    // can.
    container.size = QSizeF(std::max(0.0, size.width() - inset_.horizontal()), 0);
    container.maximumNumberOfLines = maximumNumberOfLines_;
    container.lineBreakMode = lineBreakMode_;
    container.lineFragmentPadding = padding_;
    return container;
}

// The reference points into the cache's single slot, so use it before asking for another size.
const TextLayout& TextView::layoutFor(QSizeF size) const {
    TextDefaults defaults;
    defaults.font = font();
    defaults.color = textColor_;
    defaults.alignment = alignment_;
    return cache_.get(displayedText(), revision_, containerFor(size), defaults);
}

QSizeF TextView::sizeThatFits(QSizeF size) const {
    QSizeF used;
    if (text_.isEmpty()) {
        // An empty text view measures one line of its font.
        TextDefaults defaults;
        defaults.font = font();
        // A space stands in for the missing text to obtain a line's height. Its width is then
        // replaced by the padding on both sides: 2 * 5 = 10 by default.
        used = TextLayout::make(AttributedString(QStringLiteral(" ")), containerFor(size), defaults).usedSize();
        used.setWidth(2 * padding_);
    } else {
        used = layoutFor(size).usedSize();
    }
    return QSizeF(std::ceil(used.width() + inset_.horizontal()), std::ceil(used.height() + inset_.vertical()));
}

void TextView::draw(QPainter& painter, const QRectF& rect) const {
    if (text_.isEmpty()) {
        return;
    }
    layoutFor(rect.size()).draw(painter, rect.topLeft() + QPointF(inset_.left, inset_.top));
}

std::optional<std::pair<QUrl, TextRange>> TextView::linkAt(QPointF point) const {
    if (text_.isEmpty()) {
        return std::nullopt;
    }
    const QRectF b = bounds();
    // Undoes the shift that draw applies, so links are hit where they are drawn. With the default
    // insets and bounds at (0, 0), the point (20, 30) becomes (20, 22) in the text.
    return layoutFor(b.size()).linkAt(point - b.topLeft() - QPointF(inset_.left, inset_.top));
}

bool TextView::tapLinkAt(QPointF point) {
    const auto link = linkAt(point);
    if (!link) {
        return false;
    }
    // Without a living delegate the link opens.
    bool allowed = true;
    if (auto delegate = delegate_.lock()) {
        allowed = delegate->shouldInteractWithUrl(*this, link->first, link->second);
    }
    if (allowed) {
        // The opener refuses every scheme but http, https, mailto and tel.
        UrlOpener::open(link->first);
    }
    return true;
}

} // namespace orv::platform::kit
