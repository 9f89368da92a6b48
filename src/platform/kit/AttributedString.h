#pragma once

#include "platform/kit/TextAttributes.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <vector>

namespace orv::platform::kit {

enum StringDrawingOptions { StringDrawingUsesLineFragmentOrigin = 1 };

//! Plain text with attributes on ranges of it. It never interprets its text as markup.
class AttributedString {
public:
    struct Run {
        int start = 0;
        int length = 0;
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };

    AttributedString() = default;
    explicit AttributedString(QString text, TextAttributes attributes = {});

    const QString& string() const { return text_; }
    int length() const { return static_cast<int>(text_.size()); }
    bool isEmpty() const { return text_.isEmpty(); }

    //! Lays the set fields over the attributes of a range (clamped to the text).
    void addAttributes(TextRange range, const TextAttributes& attributes);
    //! Replaces the attributes of a range.
    void setAttributes(TextRange range, const TextAttributes& attributes);
    //! The attributes at an index (the last character's beyond the end; defaults when empty).
    TextAttributes attributesAt(int index) const;
    //! Runs of equal attributes covering the text, in order.
    const std::vector<Run>& runs() const { return runs_; }

    //! The exact, unrounded size the text takes when wrapped at a width (and cut at a height),
    //! at origin (0, 0).
    QRectF boundingRect(QSizeF size, int options = StringDrawingUsesLineFragmentOrigin) const;

    bool operator==(const AttributedString& other) const = default;

private:
    void split(int at);
    //! Splits runs at the range's ends, changes each run inside it, and merges equal neighbours.
    void forEachRunIn(TextRange range, const std::function<void(Run&)>& change);
    void normalize();

    QString text_;
    std::vector<Run> runs_;
};

} // namespace orv::platform::kit
