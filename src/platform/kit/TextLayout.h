#pragma once

#include "platform/kit/AttributedString.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace orv::platform::kit {

//! Where text is laid out: a size (a width or height <= 0, or the largest double, means
//! unlimited), a line limit (0 = none), how the last line ends, and padding on both sides of
//! each line.
struct TextContainer {
    QSizeF size;
    int maximumNumberOfLines = 0;
    LineBreakMode lineBreakMode = LineBreakByWordWrapping;
    double lineFragmentPadding = 0;

    bool operator==(const TextContainer&) const = default;
};

//! Defaults for runs without their own attributes, used when laying out and drawing.
struct TextDefaults {
    Font font = Font::system(17);
    Color color = Color::label();
    TextAlignment alignment = TextAlignmentNatural;
    //! The style colours resolve for; unspecified takes the screen's at layout time.
    UserInterfaceStyle style = UserInterfaceStyleUnspecified;
};

//! Text laid out once and then measured and drawn from the same lines, so measuring equals
//! drawing. Paragraphs split at "\n", "\r\n" and U+2029, each taking its style from its first
//! character; lines advance by their height plus the line spacing; truncation rebuilds the last
//! kept line with "…" at its head, middle or tail.
class TextLayout {
public:
    static TextLayout make(const AttributedString& text, const TextContainer& container,
        const TextDefaults& defaults = {});

    TextLayout();
    ~TextLayout();
    TextLayout(TextLayout&&) noexcept;
    TextLayout& operator=(TextLayout&&) noexcept;
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    //! The exact extent of the laid-out lines, padding included (0 x 0 for empty text).
    QSizeF usedSize() const;
    bool isTruncated() const;
    int lineCount() const;
    //! The style the colours were resolved for (a layout is rebuilt when the style changes).
    UserInterfaceStyle style() const;
    //! The rectangle of each line (without padding), from the top-left of the text.
    std::vector<QRectF> lineRects() const;
    //! The text each line shows, an ellipsis included.
    std::vector<QString> lineTexts() const;

    //! Draws with the text's top-left at an origin.
    void draw(QPainter& painter, QPointF origin) const;

    //! The character at a point relative to the top-left of the text (nullopt outside the lines).
    std::optional<int> characterIndexAt(QPointF point) const;
    QRectF caretRect(int index) const;
    //! The link at a point, if any: its URL and range.
    std::optional<std::pair<QUrl, TextRange>> linkAt(QPointF point) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace orv::platform::kit
