#pragma once

#include "platform/kit/AttributedString.h"
#include "platform/kit/TextLayout.h"
#include "platform/kit/TextLayoutCache.h"
#include "platform/kit/View.h"

#include <memory>

namespace orv::platform::kit {

//! Read-only text: one line by default, truncated at the tail, in the system font of 17,
//! centred vertically. Takes no touches. Measuring and drawing use the same cached layout.
class Label : public View {
public:
    Label();
    ~Label() override;

    QString text() const { return text_.string(); }
    //! Plain text; drops any attributes.
    void setText(const QString& text);
    const AttributedString& attributedText() const { return text_; }
    void setAttributedText(const AttributedString& text);

    Font font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    //! 0 means as many lines as needed.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);

    //! The laid-out text's size within a size, rounded up to whole points; (0, 0) when empty.
    QSizeF sizeThatFits(QSizeF size) const override;
    void draw(QPainter& painter, const QRectF& rect) const override;

    //! Whether the text as laid out in the current bounds is truncated.
    bool isTruncated() const;

private:
    const TextLayout& layoutFor(QSizeF size) const;
    void textDidChange();

    AttributedString text_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignmentNatural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakByTruncatingTail;

    quint64 revision_ = 1;
    mutable TextLayoutCache cache_;
};

} // namespace orv::platform::kit
