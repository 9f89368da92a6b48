#pragma once

#include "platform/core/Clock.h"
#include "platform/kit/EditingKeys.h"
#include "platform/kit/HostInput.h"
#include "platform/kit/TextEditBuffer.h"
#include "platform/kit/TextView.h"
#include "platform/kit/TouchHandler.h"
#include "platform/kit/WheelScrollable.h"

#include <QString>

#include <memory>

namespace orv::platform::kit {

class PanGestureRecognizer;
class TextLayout;

//! A text view the user edits: first responder, caret, keys, clipboard and input methods.
//!
//! Every user edit passes one gate, the delegate's shouldChangeText: typing, Backspace and
//! Delete (by grapheme, by word with Ctrl or Alt), cut, paste (plain text only), an
//! input-method commit and undo or redo. A refusal changes nothing, not even the caret. An
//! accepted edit updates the text, calls didChange, then posts TextDidChangeNotification with
//! the view as sender, and keeps the caret in view. setText is silent: no gate, no didChange,
//! no notification, and the undo history starts again. Composing text is drawn inline but joins
//! the text only when committed; resigning commits it. Drag and drop, the X11 selection and
//! context menus are not offered.
//!
//! The text scrolls vertically inside the view (the bounds origin is the offset) once it is
//! taller than the view, by vertical drags and the wheel. Main thread only.
class EditableTextView : public TextView, public TouchHandler, public TextInputClient, public WheelScrollable {
public:
    inline static const QString TextDidChangeNotification = QStringLiteral("UITextViewTextDidChangeNotification");
    static constexpr double CaretWidth = 2;

    EditableTextView();
    ~EditableTextView() override;
    void setup() override;

    QString text() const;
    //! Silent, as the platform's programmatic change is.
    void setText(const QString& text);
    TextRange selectedRange() const;
    void setSelectedRange(TextRange range);
    //! Scrolls the least distance that shows the range's caret rectangle.
    void scrollRangeToVisible(TextRange range);
    QPointF contentOffset() const { return bounds().topLeft(); }
    void setContentOffset(QPointF offset);
    //! The laid-out text plus the insets.
    double contentHeight() const;
    //! The composing text not yet committed.
    QString preeditText() const { return buffer_.preedit(); }
    bool canUndo() const { return buffer_.canUndo(); }

    // Editing as the keys and the input method drive it; tests call these directly too.
    bool insertText(const QString& text);
    //! An empty clipboard pastes nothing.
    bool paste(const QString& plainText);
    bool deleteBackward(bool byWord = false);
    bool undo();
    bool redo();
    bool commitInputMethod(const QString& commit, int replacementStart = 0, int replacementLength = 0);

    //! The caret's rectangle in bounds coordinates.
    QRectF caretRect() const;
    bool isCaretVisible() const { return isFirstResponder() && blink_.isOn(); }

    bool canBecomeFirstResponder() const override { return isEditable() || isSelectable(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    bool handleKey(QKeyEvent& event) override;
    void handleInputMethod(QInputMethodEvent& event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    void touchesEnded(const Touch& touch) override;
    bool scrollByWheel(QPointF delta) override;

    void draw(QPainter& painter, const QRectF& rect) const override;

private:
    bool editable() const { return isEditable(); }
    void syncFromView();
    void didEdit();
    const TextLayout& layout() const;
    TextContainer container() const;
    TextDefaults defaults() const;
    //! The caret's rectangle for an index of the shown text, from the top-left of the text.
    QRectF caretAt(int index) const;
    int indexAt(QPointF point) const;
    void updateInputMethod() const;

    void handlePan();

    TextEditBuffer buffer_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    double panStartOffset_ = 0;
    CaretBlink blink_;

    struct LayoutCache;
    std::unique_ptr<LayoutCache> cache_;
};

} // namespace orv::platform::kit
