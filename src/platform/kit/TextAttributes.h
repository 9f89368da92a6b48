#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/Font.h"

#include <QUrl>

#include <optional>

namespace orv::platform::kit {

//! A range of UTF-16 code units.
struct TextRange {
    int location = 0;
    int length = 0;

    bool operator==(const TextRange&) const = default;
    int end() const { return location + length; }
    bool contains(int index) const { return index >= location && index < end(); }
};

enum TextAlignment { TextAlignmentLeft = 0, TextAlignmentCenter = 1, TextAlignmentRight = 2,
    TextAlignmentJustified = 3, TextAlignmentNatural = 4 };

enum LineBreakMode { LineBreakByWordWrapping = 0, LineBreakByCharWrapping = 1, LineBreakByClipping = 2,
    LineBreakByTruncatingHead = 3, LineBreakByTruncatingTail = 4, LineBreakByTruncatingMiddle = 5 };

struct ParagraphStyle {
    //! Extra space after each line, in points.
    double lineSpacing = 0;
    //! Extra space after each paragraph but the last.
    double paragraphSpacing = 0;
    TextAlignment alignment = TextAlignmentNatural;
    LineBreakMode lineBreakMode = LineBreakByWordWrapping;

    bool operator==(const ParagraphStyle&) const = default;
};

//! The attributes of a run of text. Unset fields take the defaults of whoever lays it out.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<ParagraphStyle> paragraphStyle;
    bool underline = false;
    //! A link target; only links the kit detected or a caller set explicitly are tappable.
    QUrl link;
    //! A vertical shift of the run, as a percentage of its font's height.
    double baselineOffset = 0;

    bool operator==(const TextAttributes&) const = default;
    //! These attributes with the set fields of another laid over them.
    TextAttributes merged(const TextAttributes& over) const;
};

} // namespace orv::platform::kit
