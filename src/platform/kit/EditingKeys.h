#pragma once

#include "platform/core/Clock.h"
#include "platform/kit/TextEditBuffer.h"

#include <QRectF>
#include <QVariant>

#include <functional>
#include <memory>

class QInputMethodEvent;
class QKeyEvent;

namespace orv::platform::kit {

class Font;
class View;

//! What an editing key works on: the buffer, whether it may change, whether Return breaks the
//! line, and how the owner moves its selection (so it can redraw and tell the input method).
struct EditingKeyTarget {
    TextEditBuffer& buffer;
    bool editable = true;
    bool multiLine = true;
    std::function<void(TextRange)> select;
};

//! The keys of editable text, shared by text views and fields: undo and redo, the clipboard as
//! plain text, select all, Backspace and Delete (by word with Ctrl or Alt), caret movement,
//! Return (a line break when multi-line; otherwise not used), and printable text. On one line,
//! pasted line breaks become spaces. Every change goes through the buffer's gate. Returns
//! whether the key was used.
bool handleEditingKey(QKeyEvent& event, const EditingKeyTarget& target);

//! Line breaks of a text made spaces, for text that must stay on one line.
QString singleLine(const QString& text);

//! An input-method event applied to a buffer: its commit (with its replacement range) through
//! the gate, then its composing text and cursor. On one line, line breaks become spaces.
void applyInputMethodEvent(QInputMethodEvent& event, TextEditBuffer& buffer, bool multiLine);

//! What editable text answers the input method; `surroundingText` false keeps the text itself
//! (sensitive fields) from it. The caret rectangle is in the view's bounds coordinates.
QVariant editingQuery(Qt::InputMethodQuery query, const View& view, const TextEditBuffer& buffer, bool enabled,
    Qt::InputMethodHints hints, const Font& font, QRectF caret, bool surroundingText = true);

//! Gives the view's host widget the keyboard focus with input methods on (or off when the
//! text cannot change) and shows the input method's panel; the reverse on release.
void takeEditingFocus(const View& view, bool editable);
void releaseEditingFocus(const View& view);

//! The caret's blink at the style's flash time, redrawing its view; steady while the display
//! link runs by hand (tests) or the flash time is 0. A member of the view it draws in.
class CaretBlink {
public:
    //! Shows the caret and starts blinking.
    void start(std::weak_ptr<View> view);
    //! Stops with the caret shown.
    void stop();
    bool isOn() const { return on_; }

private:
    Timer timer_;
    bool on_ = true;
};

} // namespace orv::platform::kit
