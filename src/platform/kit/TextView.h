#pragma once

#include "platform/kit/AttributedString.h"
#include "platform/kit/DataDetector.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/TextLayout.h"
#include "platform/kit/TextLayoutCache.h"
#include "platform/kit/TextViewDelegate.h"
#include "platform/kit/View.h"

#include <memory>
#include <optional>

namespace orv::platform::kit {

//! A text view: plain text laid out with insets (8, 0, 8, 0) and a line padding of 5, in the
//! appearance's text-view font or the system font of 12. Links come only from the detectors
//! (http, https, mailto and tel) or from explicit link attributes; a tap on one asks the
//! delegate before the URL opener gets it. Editing arrives with the editor.
class TextView : public View {
public:
    TextView();
    ~TextView() override;
    void setup() override;

    QString text() const { return text_.string(); }
    //! Plain text; drops any attributes. Silent: no delegate call.
    void setText(const QString& text);
    const AttributedString& attributedText() const { return text_; }
    void setAttributedText(const AttributedString& text);

    Font font() const;
    void setFont(std::optional<Font> font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    EdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(EdgeInsets inset);
    double lineFragmentPadding() const { return padding_; }
    void setLineFragmentPadding(double padding);
    //! 0 means no limit.
    int maximumNumberOfLines() const { return maximumNumberOfLines_; }
    void setMaximumNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);

    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }

    unsigned dataDetectorTypes() const { return detectorTypes_; }
    void setDataDetectorTypes(unsigned types);
    //! Laid over link runs when drawn; unset colour means the tint.
    TextAttributes linkTextAttributes() const { return linkAttributes_; }
    void setLinkTextAttributes(const TextAttributes& attributes);

    std::weak_ptr<TextViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { delegate_ = std::move(delegate); }

    //! The used width and height of the text plus the insets, rounded up to whole points; an
    //! empty text measures one line.
    QSizeF sizeThatFits(QSizeF size) const override;
    void draw(QPainter& painter, const QRectF& rect) const override;
    //! Links are drawn in the tint unless the link attributes set a colour.
    void tintColorDidChange() override { textDidChange(); }

    //! The text as drawn: detected links added, link attributes laid over.
    AttributedString displayedText() const;
    //! The link at a point in bounds coordinates.
    std::optional<std::pair<QUrl, TextRange>> linkAt(QPointF point) const;
    //! A tap at a point: on a link, asks the delegate and, when it agrees, hands the URL to the
    //! URL opener. Returns whether the point was on a link.
    bool tapLinkAt(QPointF point);

private:
    const TextLayout& layoutFor(QSizeF size) const;
    TextContainer containerFor(QSizeF size) const;
    void textDidChange();

    AttributedString text_;
    std::optional<Font> font_;
    Color textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignmentNatural;
    EdgeInsets inset_{8, 0, 8, 0};
    double padding_ = 5;
    int maximumNumberOfLines_ = 0;
    LineBreakMode lineBreakMode_ = LineBreakByWordWrapping;
    bool editable_ = true;
    bool selectable_ = true;
    bool scrollEnabled_ = true;
    unsigned detectorTypes_ = DataDetectorTypeNone;
    TextAttributes linkAttributes_;
    std::weak_ptr<TextViewDelegate> delegate_;

    quint64 revision_ = 1;
    mutable TextLayoutCache cache_;
    mutable std::optional<std::pair<quint64, AttributedString>> displayed_;
};

} // namespace orv::platform::kit
