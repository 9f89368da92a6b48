/*
 * Turns key and input-method events into edits of a TextEditBuffer, and manages the focus and
 * caret blink that go with editing. A key is tried as a standard shortcut first, then as a
 * deletion, movement or Return key, and last as typed text. Changes to the text depend on the
 * editable flag, while selection moves go through the owner's select callback. Input-method events
 * take their own path: the commit enters the buffer before the new composing text is set. Taking
 * focus makes the input method ask again for the state that editingQuery() answers.
 */
#include "platform/kit/EditingKeys.h"

#include "platform/kit/DisplayLink.h"
#include "platform/kit/Font.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QStyleHints>

namespace orv::platform::kit {

QString singleLine(const QString& text) {
    QString line = text;
    // The pair goes first so that it yields one space: "a\r\nb" becomes "a b", where the loop
    // alone would leave two spaces.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2029) || c == QChar(0x2028))
            c = QLatin1Char(' ');
    }
    return line;
}

bool handleEditingKey(QKeyEvent& event, const EditingKeyTarget& target) {
    TextEditBuffer& buffer = target.buffer;
    const bool editable = target.editable;
    const bool byWord = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    // Read-only text still reports the changing keys as used, here and below; it just leaves the
    // buffer alone.
    if (event.matches(QKeySequence::Undo)) {
        if (editable)
            buffer.undo();
        return true;
    }
    if (event.matches(QKeySequence::Redo)) {
        if (editable)
            buffer.redo();
        return true;
    }
    if (event.matches(QKeySequence::Paste)) {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        const QString pasted = clipboard ? clipboard->text() : QString(); // plain text only
        if (editable && !pasted.isEmpty())
            buffer.paste(target.multiLine ? pasted : singleLine(pasted));
        return true;
    }
    if (event.matches(QKeySequence::Copy) || event.matches(QKeySequence::Cut)) {
        const TextRange range = buffer.selectedRange();
        // Taken before cut() removes it from the buffer.
        const QString selected = buffer.text().mid(range.location, range.length);
        if (selected.isEmpty())
            return true;
        // A cut refused by read-only text, or by the buffer with a null result, leaves the
        // clipboard as it was.
        if (event.matches(QKeySequence::Cut) && (!editable || buffer.cut().isNull()))
            return true;
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(selected);
        return true;
    }
    if (event.matches(QKeySequence::SelectAll)) {
        target.select({0, buffer.length()});
        return true;
    }
    const int caret = buffer.caret();
    const TextRange selection = buffer.selectedRange();
    switch (event.key()) {
    case Qt::Key_Backspace:
        if (editable)
            buffer.deleteBackward(byWord);
        return true;
    case Qt::Key_Delete:
        if (editable)
            buffer.deleteForward(byWord);
        return true;
    case Qt::Key_Left:
        // With a selection the arrow collapses it instead of moving on: a range at 2 of length 3
        // gives a caret at 2. Without one the caret steps by a whole grapheme, so a combined
        // character is not split.
        target.select({selection.length ? selection.location : buffer.previousGrapheme(caret), 0});
        return true;
    case Qt::Key_Right:
        target.select({selection.length ? caret : buffer.nextGrapheme(caret), 0});
        return true;
    case Qt::Key_Home:
    case Qt::Key_Up:
        target.select({0, 0});
        return true;
    case Qt::Key_End:
    case Qt::Key_Down:
        target.select({buffer.length(), 0});
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!target.multiLine)
            return false;
        if (editable)
            buffer.insertText(QStringLiteral("\n"));
        return true;
    default:
        break;
    }
    const QString typed = event.text();
    // Ctrl and Meta combinations are not typing. Alt is not tested, so a printable character
    // produced with it is still inserted.
    if (typed.isEmpty() || (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    for (const QChar c : typed) {
        // One unprintable character, such as a tab, rejects the whole text. Surrogates pass
        // because a character beyond U+FFFF arrives as two of them, neither printable alone.
        if (!c.isPrint() && !c.isSurrogate())
            return false;
    }
    if (editable)
        buffer.insertText(typed);
    return true;
}

void applyInputMethodEvent(QInputMethodEvent& event, TextEditBuffer& buffer, bool multiLine) {
    const auto line = [multiLine](const QString& text) { return multiLine ? text : singleLine(text); };
    // An empty commit still matters when it carries a replacement length: it replaces that range
    // with nothing.
    if (!event.commitString().isEmpty() || event.replacementLength() > 0)
        buffer.commitInputMethod(line(event.commitString()), event.replacementStart(), event.replacementLength());
    int cursor = int(event.preeditString().size());
    for (const QInputMethodEvent::Attribute& attribute : event.attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            cursor = attribute.start;
    }
    buffer.setPreedit(line(event.preeditString()), cursor);
}

QVariant editingQuery(Qt::InputMethodQuery query, const View& view, const TextEditBuffer& buffer, bool enabled,
    Qt::InputMethodHints hints, const Font& font, QRectF caret, bool surroundingText) {
    const TextRange selection = buffer.selectedRange();
    switch (query) {
    case Qt::ImEnabled: return enabled;
    case Qt::ImHints: return int(hints);
    case Qt::ImFont: return font.qfont();
    case Qt::ImCursorPosition:
    case Qt::ImAbsolutePosition: return buffer.caret();
    case Qt::ImAnchorPosition: return selection.location;
    // Withheld text is answered as an empty string; the caret and anchor positions are still
    // given.
    case Qt::ImSurroundingText: return surroundingText ? buffer.text() : QString();
    case Qt::ImCurrentSelection:
        return surroundingText ? buffer.text().mid(selection.location, selection.length) : QString();
    case Qt::ImCursorRectangle: {
        // The caret goes from view to window coordinates, then to the host widget's. A view
        // without a host answers in window coordinates.
        const QRectF inWindow = view.convertRect(caret, nullptr);
        if (HostWidget* host = view.window() ? view.window()->hostWidget() : nullptr)
            return host->mapFromScene(inWindow).boundingRect();
        return inWindow;
    }
    default: return {};
    }
}

void takeEditingFocus(const View& view, bool editable) {
    if (HostWidget* host = view.window() ? view.window()->hostWidget() : nullptr) {
        // Set before the focus moves, so that the widget already accepts or refuses input methods
        // when the focus arrives.
        host->setAttribute(Qt::WA_InputMethodEnabled, editable);
        host->setFocus(Qt::OtherFocusReason);
    }
    QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
    if (editable)
        QGuiApplication::inputMethod()->show();
}

// The host widget's keyboard focus itself is left untouched.
void releaseEditingFocus(const View& view) {
    if (HostWidget* host = view.window() ? view.window()->hostWidget() : nullptr)
        host->setAttribute(Qt::WA_InputMethodEnabled, false);
    QGuiApplication::inputMethod()->hide();
}

void CaretBlink::start(std::weak_ptr<View> view) {
    on_ = true;
    // One flash is a full on-and-off cycle, so the timer runs at half of it: 1000 ms gives 500 ms
    // shown and 500 ms hidden.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (DisplayLink::shared().isManual() || flash <= 0)
        return;
    // The blink belongs to the view: while the view lives, so does this.
    timer_.start(flash / 2, [this, view = std::move(view)] {
        // The weak pointer does not keep the view alive; a tick that finds it gone changes
        // nothing.
        if (const auto shown = view.lock()) {
            on_ = !on_;
            shown->setNeedsDisplay();
        }
    }, /*repeats*/ true);
}

void CaretBlink::stop() {
    // No redraw is requested here, as the view is known only to the timer's callback.
    timer_.stop();
    on_ = true;
}

} // namespace orv::platform::kit
