#pragma once

#include "platform/kit/TextAttributes.h"

#include <QString>

#include <functional>
#include <vector>

namespace orv::platform::kit {

//! The text, selection, pre-edit and undo history of an editable text, without any drawing.
//!
//! Every user edit (typing, deletion, cut, paste, an input-method commit, undo and redo) is one
//! proposed (range, replacement) pair that passes the gate first. A refused edit changes nothing:
//! not the text, not the selection, not the history. `setText` is the programmatic way in and
//! asks nobody. Ranges are in UTF-16 code units.
class TextEditBuffer {
public:
    enum class EditKind { Typing, Deletion, Cut, Paste, InputMethod, Undo, Redo };
    //! Asked before every user edit; answers whether it may happen.
    using Gate = std::function<bool(TextRange range, const QString& replacement)>;
    //! Told after an edit was applied.
    using EditedHandler = std::function<void(EditKind)>;

    const QString& text() const { return text_; }
    int length() const { return int(text_.size()); }
    //! Replaces the whole text silently: no gate, no handler, and the history is cleared.
    //! The caret moves to the end.
    void setText(const QString& text);

    TextRange selectedRange() const { return selection_; }
    //! Clamped into the text; never splits a surrogate pair.
    void setSelectedRange(TextRange range);
    int caret() const { return selection_.location + selection_.length; }

    void setGate(Gate gate) { gate_ = std::move(gate); }
    void setEditedHandler(EditedHandler handler) { edited_ = std::move(handler); }

    //! The single entry of user edits. The range is clamped into the text; returns whether the
    //! edit was applied.
    bool proposeEdit(TextRange range, const QString& replacement, EditKind kind);

    //! Typing replaces the selection.
    bool insertText(const QString& typed);
    //! Backspace: the selection, else the grapheme (or word) before the caret.
    bool deleteBackward(bool byWord = false);
    //! Delete: the selection, else the grapheme (or word) after the caret.
    bool deleteForward(bool byWord = false);
    //! Paste and cut work on plain text only; the clipboard itself belongs to the view.
    bool paste(const QString& plainText);
    //! Removes the selection through the gate and returns what was cut (null when refused or
    //! when nothing is selected).
    QString cut();

    //! An input-method commit: `replacementStart` is relative to the caret, as Qt gives it. With
    //! no replacement range the commit replaces the selection. Any pre-edit ends.
    bool commitInputMethod(const QString& commit, int replacementStart = 0, int replacementLength = 0);
    //! Composing text shown at the caret but not part of `text()`.
    void setPreedit(const QString& preedit, int cursor);
    const QString& preedit() const { return preedit_; }
    int preeditCursor() const { return preeditCursor_; }
    //! Commits the pre-edit (through the gate) and clears it either way; used on resigning.
    void commitPreedit();

    bool canUndo() const { return undoDepth_ > 0; }
    bool canRedo() const { return undoDepth_ < int(history_.size()); }
    //! Undo and redo are edits too: a refusal keeps both text and history.
    bool undo();
    bool redo();

    //! Boundaries used by deletion and caret movement.
    int previousGrapheme(int position) const;
    int nextGrapheme(int position) const;
    int previousWordStart(int position) const;
    int nextWordEnd(int position) const;

private:
    struct Step {
        int location = 0;
        QString removed;
        QString inserted;
        EditKind kind = EditKind::Typing;
    };

    TextRange clamped(TextRange range) const;
    void apply(TextRange range, const QString& replacement);
    void record(TextRange range, const QString& replacement, EditKind kind, const QString& removed);

    QString text_;
    TextRange selection_;
    QString preedit_;
    int preeditCursor_ = 0;
    Gate gate_;
    EditedHandler edited_;
    std::vector<Step> history_;
    int undoDepth_ = 0; //!< steps of history_ currently applied
};

} // namespace orv::platform::kit
