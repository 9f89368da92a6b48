/*
 * Keeps a text with its font, colour, alignment and line settings, and lays it out through one
 * cache. A setter given a new value ends in textDidChange(), which raises the revision and asks
 * for a redraw. Measuring, drawing and the truncation check all get their layout from layoutFor().
 */
#include "platform/kit/Label.h"

#include <QPainter>

#include <cmath>

namespace orv::platform::kit {

Label::Label() {
    setUserInteractionEnabled(false);
}

Label::~Label() = default;

void Label::setText(const QString& text) {
    // Equal characters are not enough to skip: attributed text with the same string must still
    // lose its attributes.
    if (text == text_.string() && text_.runs().size() <= 1 && text_.attributesAt(0) == TextAttributes{}) {
        return;
    }
    text_ = AttributedString(text);
    textDidChange();
}

void Label::setAttributedText(const AttributedString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    textDidChange();
}

void Label::setFont(const Font& font) {
    if (font == font_) {
        return;
    }
    font_ = font;
    textDidChange();
}

void Label::setTextColor(const Color& color) {
    if (color == textColor_) {
        return;
    }
    textColor_ = color;
    textDidChange();
}

void Label::setTextAlignment(TextAlignment alignment) {
    if (alignment == alignment_) {
        return;
    }
    alignment_ = alignment;
    textDidChange();
}

void Label::setNumberOfLines(int lines) {
    // Clamped before the comparison, so -1 on a label already at 0 changes nothing.
    lines = std::max(0, lines);
    if (lines == numberOfLines_) {
        return;
    }
    numberOfLines_ = lines;
    textDidChange();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    if (mode == lineBreakMode_) {
        return;
    }
    lineBreakMode_ = mode;
    textDidChange();
}

void Label::textDidChange() {
    ++revision_;
    setNeedsDisplay();
}

const TextLayout& Label::layoutFor(QSizeF size) const {
    TextContainer container;
    container.size = size;
    container.maximumNumberOfLines = numberOfLines_;
    container.lineBreakMode = lineBreakMode_;
    TextDefaults defaults;
    defaults.font = font_;
    defaults.color = textColor_;
    defaults.alignment = alignment_;
    // The reference comes from the cache, so callers use it at once and do not store it.
    return cache_.get(text_, revision_, container, defaults);
}

QSizeF Label::sizeThatFits(QSizeF size) const {
    if (text_.isEmpty()) {
        return {0, 0};
    }
    // The offered height is left out, so the result depends on the width alone and may be taller
    // than the space offered.
    const QSizeF used = layoutFor(QSizeF(size.width(), 0)).usedSize();
    // Rounded up, 41.2 x 20.3 becomes 42 x 21; rounding down would make a frame too small for its
    // own text.
    return QSizeF(std::ceil(used.width()), std::ceil(used.height()));
}

void Label::draw(QPainter& painter, const QRectF& rect) const {
    if (text_.isEmpty()) {
        return;
    }
    const TextLayout& layout = layoutFor(rect.size());
    if (lineBreakMode_ == LineBreakByClipping) {
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    // Centred vertically, as the platform's labels are.
    const double y = rect.top() + (rect.height() - layout.usedSize().height()) / 2;
    // Text 20 high in a rectangle 44 high starts 12 down; taller text sticks out equally above and
    // below.
    layout.draw(painter, QPointF(rect.left(), y));
}

bool Label::isTruncated() const {
    return !text_.isEmpty() && layoutFor(bounds().size()).isTruncated();
}

} // namespace orv::platform::kit
