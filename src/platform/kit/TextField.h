#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/EditingKeys.h"
#include "platform/kit/Font.h"
#include "platform/kit/HostInput.h"
#include "platform/kit/TextEditBuffer.h"
#include "platform/kit/TextLayout.h"
#include "platform/kit/TouchHandler.h"
#include "platform/kit/View.h"

#include <QString>

#include <memory>

namespace orv::platform::kit {

class TextField;

//! What a text field asks and tells. Defaults: every edit may happen; Return is not used.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    //! Asked before every user edit (the one gate): the range of the text it replaces and the
    //! replacement. A refusal changes nothing, not even the caret.
    virtual bool shouldChangeText(TextField&, TextRange, const QString&) { return true; }
    //! After a user edit only.
    virtual void didChange(TextField&) {}
    virtual void didBeginEditing(TextField&) {}
    virtual void didEndEditing(TextField&) {}
    virtual void didDeleteBackwardWhenEmpty(TextField&) {}
    virtual bool shouldReturn(TextField&) { return false; }
};

//! A single-line field: the editor of the text views (one gate, the caret, keys, plain-text
//! clipboard, input methods, undo) on one line that scrolls sideways to keep the caret in view,
//! with a placeholder while it is empty and input-method hints. Line breaks typed or pasted
//! become spaces; a placeholder with characters the font lacks is drawn in the regular system face
//! of its size. setText is silent and starts the undo history again. A disabled field takes no
//! touches and cannot become first responder. Main thread only.
class TextField : public View, public TouchHandler, public TextInputClient {
public:
    inline static const QString TextDidChangeNotification = QStringLiteral("UITextFieldTextDidChangeNotification");
    static constexpr double CaretWidth = 2;

    TextField();
    ~TextField() override;
    void setup() override;

    QString text() const { return buffer_.text(); }
    void setText(const QString& text);
    QString placeholder() const { return placeholder_; }
    void setPlaceholder(const QString& placeholder);
    Color placeholderColor() const { return placeholderColor_; }
    void setPlaceholderColor(const Color& color);
    Font font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    //! Hints for the input method (digits only, sensitive data, no prediction, ...).
    Qt::InputMethodHints inputHints() const { return hints_; }
    void setInputHints(Qt::InputMethodHints hints);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    std::weak_ptr<TextFieldDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

    TextRange selectedRange() const { return buffer_.selectedRange(); }
    void setSelectedRange(TextRange range);
    QString preeditText() const { return buffer_.preedit(); }

    // Editing as the keys and the input method drive it; tests call these directly too.
    bool insertText(const QString& text);
    bool paste(const QString& plainText);
    bool deleteBackward(bool byWord = false);
    bool undo();
    bool commitInputMethod(const QString& commit, int replacementStart = 0, int replacementLength = 0);

    //! How far the line is scrolled to the left.
    double scrollOffset() const { return scroll_; }
    //! The caret's rectangle in bounds coordinates.
    QRectF caretRect() const;
    bool isCaretVisible() const { return isFirstResponder() && enabled_ && blink_.isOn(); }
    //! The width a text takes as the field draws it.
    double textWidth(const QString& text) const;

    bool canBecomeFirstResponder() const override { return enabled_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    bool wantsTouch(const Touch&) const override { return enabled_; }
    void touchesEnded(const Touch& touch) override;
    bool handleKey(QKeyEvent& event) override;
    void handleInputMethod(QInputMethodEvent& event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    //! The given width; the font's line height plus 8 points.
    QSizeF sizeThatFits(QSizeF size) const override;
    //! A new width scrolls the line again.
    void layoutSubviews() override;
    void draw(QPainter& painter, const QRectF& rect) const override;

private:
    void didEdit();
    void keepCaretVisible();
    const TextLayout& layout() const;
    double lineTop() const;
    double caretX(int index) const;
    int indexAt(double x) const;
    void updateInputMethod() const;

    TextEditBuffer buffer_;
    QString placeholder_;
    Color placeholderColor_ = Color(QColor(0, 0, 25, 56));
    Font font_ = Font::system(17);
    Color textColor_ = Color::label();
    Qt::InputMethodHints hints_ = Qt::ImhNone;
    bool enabled_ = true;
    double scroll_ = 0;
    std::weak_ptr<TextFieldDelegate> delegate_;
    CaretBlink blink_;

    mutable QString laidOutText_;
    mutable std::unique_ptr<TextLayout> layout_;
};

} // namespace orv::platform::kit
