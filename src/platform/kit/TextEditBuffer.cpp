/*
 * Holds editable text with its selection, pending input-method text and undo history. Typing,
 * deleting, pasting, cutting, committing, undo and redo all pass through proposeEdit, which clamps
 * the range, asks the gate, changes the text, records the step and notifies. Pending text stays
 * outside the document until it is committed. Positions count UTF-16 units, and ranges are widened
 * so that surrogate pairs are not split.
 */
#include "platform/kit/TextEditBuffer.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace orv::platform::kit {

namespace {

// A position between the halves of a surrogate pair moves back to the pair's start.
int snapped(const QString& text, int position) {
    position = std::clamp(position, 0, int(text.size()));
    if (position > 0 && position < text.size() && text.at(position).isLowSurrogate()
        && text.at(position - 1).isHighSurrogate())
        --position;
    return position;
}

} // namespace

// Replaces everything without asking the gate or notifying. The history goes too, because its
// locations refer to the old text, and the caret lands at the end.
void TextEditBuffer::setText(const QString& text) {
    text_ = text;
    preedit_.clear();
    preeditCursor_ = 0;
    history_.clear();
    undoDepth_ = 0;
    selection_ = {length(), 0};
}

// The start snaps back and the end forward, so a pair is taken whole. With one pair at units 1 and
// 2, the range {0, 2} becomes {0, 3} and {2, 1} becomes {1, 2}. A zero or negative length gives a
// bare caret.
TextRange TextEditBuffer::clamped(TextRange range) const {
    const int start = snapped(text_, std::min(range.location, range.location + std::max(range.length, 0)));
    if (range.length <= 0)
        return {start, 0};
    int end = std::clamp(range.location + range.length, start, length());
    if (end < length() && end > 0 && text_.at(end).isLowSurrogate() && text_.at(end - 1).isHighSurrogate())
        ++end;
    return {start, end - start};
}

void TextEditBuffer::setSelectedRange(TextRange range) {
    selection_ = clamped(range);
}

bool TextEditBuffer::proposeEdit(TextRange range, const QString& replacement, EditKind kind) {
    range = clamped(range);
    if (range.length == 0 && replacement.isEmpty())
        return false;
    // The gate sees the clamped range before anything changes, so a refusal leaves text, selection
    // and history as they were.
    if (gate_ && !gate_(range, replacement))
        return false;
    // The removed text must be copied before apply overwrites it, as undo needs it.
    const QString removed = text_.mid(range.location, range.length);
    apply(range, replacement);
    // Undo and redo move through existing steps; recording them would cut off the steps still to
    // be redone.
    if (kind != EditKind::Undo && kind != EditKind::Redo)
        record(range, replacement, kind, removed);
    if (edited_)
        edited_(kind);
    return true;
}

void TextEditBuffer::apply(TextRange range, const QString& replacement) {
    text_.replace(range.location, range.length, replacement);
    selection_ = {range.location + int(replacement.size()), 0};
}

void TextEditBuffer::record(TextRange range, const QString& replacement, EditKind kind, const QString& removed) {
    history_.resize(undoDepth_); // a new edit drops what could have been redone
    // Adjacent typing joins one step: "a" at 5 and then "b" at 6 match, as 5 + 1 = 6, and a single
    // undo removes both. Typing elsewhere, or over a selection, starts a new step.
    if (kind == EditKind::Typing && removed.isEmpty() && !history_.empty()) {
        Step& last = history_.back();
        if (last.kind == EditKind::Typing && last.removed.isEmpty()
            && last.location + last.inserted.size() == range.location) {
            last.inserted += replacement;
            // The depth needs no change here, since the resize above already made it equal to the
            // number of steps.
            return;
        }
    }
    history_.push_back({range.location, removed, replacement, kind});
    undoDepth_ = int(history_.size());
}

bool TextEditBuffer::insertText(const QString& typed) {
    return proposeEdit(selection_, typed, EditKind::Typing);
}

// A selection is deleted as it is, whatever byWord says. At the start of the text the range stays
// empty, so proposeEdit returns false.
bool TextEditBuffer::deleteBackward(bool byWord) {
    TextRange range = selection_;
    if (range.length == 0) {
        const int from = byWord ? previousWordStart(range.location) : previousGrapheme(range.location);
        range = {from, range.location - from};
    }
    return proposeEdit(range, QString(), EditKind::Deletion);
}

bool TextEditBuffer::deleteForward(bool byWord) {
    TextRange range = selection_;
    if (range.length == 0) {
        const int to = byWord ? nextWordEnd(range.location) : nextGrapheme(range.location);
        range = {range.location, to - range.location};
    }
    return proposeEdit(range, QString(), EditKind::Deletion);
}

bool TextEditBuffer::paste(const QString& plainText) {
    return proposeEdit(selection_, plainText, EditKind::Paste);
}

QString TextEditBuffer::cut() {
    if (selection_.length == 0)
        return {};
    const QString taken = text_.mid(selection_.location, selection_.length);
    // When the gate refuses, the result is empty, so the caller does not take text that is still
    // in the document.
    return proposeEdit(selection_, QString(), EditKind::Cut) ? taken : QString();
}

// The pending text is dropped first, even if the commit is then refused. A start and length of 0
// replace the selection; otherwise the start counts from the caret, so -3 with length 3 replaces
// the three units before it.
bool TextEditBuffer::commitInputMethod(const QString& commit, int replacementStart, int replacementLength) {
    preedit_.clear();
    preeditCursor_ = 0;
    TextRange range = selection_;
    if (replacementStart != 0 || replacementLength != 0)
        range = {caret() + replacementStart, std::max(replacementLength, 0)};
    return proposeEdit(range, commit, EditKind::InputMethod);
}

void TextEditBuffer::setPreedit(const QString& preedit, int cursor) {
    preedit_ = preedit;
    preeditCursor_ = std::clamp(cursor, 0, int(preedit.size()));
}

void TextEditBuffer::commitPreedit() {
    if (preedit_.isEmpty())
        return;
    // The copy is needed because commitInputMethod takes a reference and clears preedit_ before
    // using it.
    const QString pending = preedit_;
    commitInputMethod(pending);
}

bool TextEditBuffer::undo() {
    if (!canUndo())
        return false;
    // Steps below undoDepth_ can be undone and those from it on redone. Undo puts the removed text
    // back in place of the inserted text, and the depth moves only if the gate agrees.
    const Step& step = history_[undoDepth_ - 1];
    if (!proposeEdit({step.location, int(step.inserted.size())}, step.removed, EditKind::Undo))
        return false;
    --undoDepth_;
    return true;
}

bool TextEditBuffer::redo() {
    if (!canRedo())
        return false;
    const Step& step = history_[undoDepth_];
    if (!proposeEdit({step.location, int(step.removed.size())}, step.inserted, EditKind::Redo))
        return false;
    ++undoDepth_;
    return true;
}

int TextEditBuffer::previousGrapheme(int position) const {
    position = snapped(text_, position);
    if (position == 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
    finder.setPosition(position);
    const qsizetype previous = finder.toPreviousBoundary();
    // The finder returns -1 when it has no boundary to offer, which becomes the start of the text.
    return previous < 0 ? 0 : int(previous);
}

int TextEditBuffer::nextGrapheme(int position) const {
    position = snapped(text_, position);
    if (position >= length())
        return length();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
    finder.setPosition(position);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? length() : int(next);
}

int TextEditBuffer::previousWordStart(int position) const {
    position = snapped(text_, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text_);
    finder.setPosition(position);
    // Skip back over spaces, then to the start of the word before them.
    while (finder.toPreviousBoundary() >= 0) {
        // The end of a word is a boundary too but does not count: in "foo bar" position 4 passes 3
        // and stops at 0.
        if (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            return int(finder.position());
    }
    return 0;
}

int TextEditBuffer::nextWordEnd(int position) const {
    position = snapped(text_, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text_);
    finder.setPosition(position);
    // The finder moves before it tests, so a caret already at a word's end goes on to the next: in
    // "foo bar" position 3 leads to 7.
    while (finder.toNextBoundary() >= 0) {
        if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
            return int(finder.position());
    }
    return length();
}

} // namespace orv::platform::kit
