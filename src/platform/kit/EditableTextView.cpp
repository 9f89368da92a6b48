/*
 * Makes a text view editable by holding the text in an edit buffer and mirroring it into the
 * TextView base class. A user edit goes to the buffer, whose gate asks the delegate, and comes
 * back through didEdit(), which updates the base, scrolls and notifies. Methods that depend on the
 * text first call syncFromView(), so text set through the base is adopted before it is used.
 * Caret, tap and scroll positions are measured on one cached layout that includes composing text,
 * and the scroll offset is the bounds origin.
 */
#include "platform/kit/EditableTextView.h"

#include "platform/core/NotificationCenter.h"
#include "platform/kit/EditingKeys.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/TextLayoutCache.h"
#include "platform/kit/Window.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

namespace orv::platform::kit {

// The inputs of the last layout. The shown text includes composing text, and the revision goes up
// when text, font or width differ, which tells the inner cache that its string may be out of date.
struct EditableTextView::LayoutCache {
    TextLayoutCache layouts;
    QString shown;
    Font font;
    double width = -1;
    quint64 revision = 0;
};

EditableTextView::EditableTextView() : cache_(std::make_unique<LayoutCache>()) {}

// Defined here because the unique_ptr can only delete LayoutCache where that type is complete.
EditableTextView::~EditableTextView() = default;

void EditableTextView::setup() {
    TextView::setup();
    setClipsToBounds(true);
    // The buffer and the recognizer are members, so handlers holding a strong pointer would keep
    // the view alive for ever.
    std::weak_ptr<View> weak = weak_from_this();
    buffer_.setGate([weak](TextRange range, const QString& replacement) {
        auto self = std::static_pointer_cast<EditableTextView>(weak.lock());
        if (!self)
            return false;
        // Without a delegate each edit is accepted; once the view itself has gone, edits are
        // refused.
        auto delegate = self->delegate().lock();
        return !delegate || delegate->shouldChangeText(*self, range, replacement);
    });
    buffer_.setEditedHandler([weak](TextEditBuffer::EditKind) {
        if (auto self = std::static_pointer_cast<EditableTextView>(weak.lock()))
            self->didEdit();
    });
    // Vertical drags scroll text taller than the view; others are left to the views around it.
    pan_ = std::make_shared<PanGestureRecognizer>();
    // Equal movement on both axes counts as vertical: (5, 5) may begin a scroll, (6, 5) may not.
    pan_->setBeginFilter([weak](QPointF movement) {
        auto self = std::static_pointer_cast<EditableTextView>(weak.lock());
        return self && self->isScrollEnabled() && std::abs(movement.y()) >= std::abs(movement.x())
            && self->contentHeight() > self->bounds().height();
    });
    pan_->setHandler([weak](GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<EditableTextView>(weak.lock()))
            self->handlePan();
    });
    addGestureRecognizer(pan_);
}

void EditableTextView::handlePan() {
    if (pan_->state() == GestureRecognizer::State::Began)
        panStartOffset_ = contentOffset().y();
    // The offset is worked out from where the drag began, not added up step by step. Dragging up
    // by 30 from offset 10 gives 10 - (-30) = 40, which setContentOffset() then clamps.
    if (pan_->state() == GestureRecognizer::State::Began || pan_->state() == GestureRecognizer::State::Changed)
        setContentOffset({0, panStartOffset_ - pan_->translationInView(nullptr).y()});
}

bool EditableTextView::scrollByWheel(QPointF delta) {
    if (!isScrollEnabled() || delta.y() == 0)
        return false;
    const double before = contentOffset().y();
    setContentOffset({0, before + delta.y()});
    // False when the text is already at the edge, so the caller can tell that the wheel moved
    // nothing.
    return contentOffset().y() != before;
}

// Adopts text that was set through the base class. The buffer is touched only when the texts
// differ, because setting it restarts the undo history. Const getters call this too, through a
// const_cast, so even reading the text or the selection can update the buffer.
void EditableTextView::syncFromView() {
    // A change through the base class (setText, setAttributedText) is programmatic too.
    if (TextView::text() != buffer_.text())
        buffer_.setText(TextView::text());
}

QString EditableTextView::text() const {
    const_cast<EditableTextView*>(this)->syncFromView();
    return buffer_.text();
}

void EditableTextView::setText(const QString& text) {
    // Both copies are written, so the next syncFromView() finds them equal. The buffer is set even
    // when the text is unchanged, so undo history restarts here in any case.
    buffer_.setText(text);
    TextView::setText(text);
    setNeedsDisplay();
}

TextRange EditableTextView::selectedRange() const {
    const_cast<EditableTextView*>(this)->syncFromView();
    return buffer_.selectedRange();
}

void EditableTextView::setSelectedRange(TextRange range) {
    syncFromView();
    buffer_.setSelectedRange(range);
    updateInputMethod();
    setNeedsDisplay();
}

// The editable check stands in this and the other user edits, not in setText(), so a read-only
// view can still be given text by the program.
bool EditableTextView::insertText(const QString& text) {
    syncFromView();
    return editable() && buffer_.insertText(text);
}

bool EditableTextView::paste(const QString& plainText) {
    syncFromView();
    return editable() && !plainText.isEmpty() && buffer_.paste(plainText);
}

bool EditableTextView::deleteBackward(bool byWord) {
    syncFromView();
    return editable() && buffer_.deleteBackward(byWord);
}

bool EditableTextView::undo() {
    syncFromView();
    return editable() && buffer_.undo();
}

bool EditableTextView::redo() {
    syncFromView();
    return editable() && buffer_.redo();
}

bool EditableTextView::commitInputMethod(const QString& commit, int replacementStart, int replacementLength) {
    syncFromView();
    return editable() && buffer_.commitInputMethod(commit, replacementStart, replacementLength);
}

void EditableTextView::didEdit() {
    const auto keep = shared_from_this(); // the delegate may drop the view
    // The base must get the new text before anything else runs: scrollRangeToVisible() calls
    // syncFromView(), which would otherwise see the old base text and put it back into the buffer.
    TextView::setText(buffer_.text());
    setNeedsDisplay();
    scrollRangeToVisible(buffer_.selectedRange());
    updateInputMethod();
    if (auto delegate = this->delegate().lock())
        delegate->didChange(*this);
    NotificationCenter::defaultCenter().post(TextDidChangeNotification, this);
}

TextContainer EditableTextView::container() const {
    TextContainer container;
    // Insets wider than the view would give a negative width, so it stops at zero.
    container.size = QSizeF(std::max(0.0, bounds().width() - textContainerInset().horizontal()), 0);
    container.maximumNumberOfLines = maximumNumberOfLines();
    container.lineBreakMode = lineBreakMode();
    container.lineFragmentPadding = lineFragmentPadding();
    return container;
}

TextDefaults EditableTextView::defaults() const {
    TextDefaults defaults;
    defaults.font = font();
    defaults.color = textColor();
    defaults.alignment = textAlignment();
    return defaults;
}

const TextLayout& EditableTextView::layout() const {
    LayoutCache& cache = *cache_;
    QString shown = buffer_.text();
    // Composing text is shown at the caret without being in the buffer: "abcd" with the caret at 2
    // and "xy" composing shows "abxycd". Indices of the shown text after the caret are therefore
    // shifted from those of the buffer.
    if (!buffer_.preedit().isEmpty())
        shown.insert(buffer_.caret(), buffer_.preedit());
    const Font current = font();
    // Scrolling moves only the bounds origin, which is not compared, so it does not cause a new
    // revision.
    if (shown != cache.shown || !(current == cache.font) || bounds().width() != cache.width) {
        cache.shown = shown;
        cache.font = current;
        cache.width = bounds().width();
        ++cache.revision;
    }
    return cache.layouts.get(AttributedString(cache.shown), cache.revision, container(), defaults());
}

QRectF EditableTextView::caretAt(int index) const {
    // Must come before the shown text is read, since layout() is what refreshes it.
    const TextLayout& laidOut = layout();
    const QString& shown = cache_->shown;
    index = std::clamp(index, 0, int(shown.size()));
    if (index > 0 && index == shown.size() && shown.endsWith(QLatin1Char('\n'))) {
        // After a final line break the caret opens the next, empty line.
        const QRectF last = laidOut.caretRect(index - 1);
        return QRectF(lineFragmentPadding(), last.bottom(), 0, last.height());
    }
    QRectF caret = laidOut.caretRect(index);
    // Where the layout gives a caret without height, the font's line height keeps it visible.
    if (caret.height() <= 0)
        caret = QRectF(lineFragmentPadding(), 0, 0, font().lineHeight());
    return caret;
}

QRectF EditableTextView::caretRect() const {
    const_cast<EditableTextView*>(this)->syncFromView();
    const EdgeInsets inset = textContainerInset();
    int index = buffer_.caret();
    // While composing, the caret stands inside the composing text, at the position the input
    // method chose.
    if (!buffer_.preedit().isEmpty())
        index += buffer_.preeditCursor();
    const QRectF caret = caretAt(index);
    // Moves from text to bounds coordinates and centres the bar on the insertion point: x 40 with
    // a left inset of 8 gives a bar from 47 to 49.
    return QRectF(caret.x() + inset.left - CaretWidth / 2, caret.y() + inset.top, CaretWidth, caret.height());
}

double EditableTextView::contentHeight() const {
    return sizeThatFits(QSizeF(bounds().width(), 0)).height();
}

void EditableTextView::setContentOffset(QPointF offset) {
    // Text of 300 in a view of 200 can scroll by at most 100, so a request for 150 ends at 100.
    // Text shorter than the view always stays at 0.
    const double maximum = std::max(0.0, contentHeight() - bounds().height());
    const QPointF clamped(0, std::clamp(offset.y(), 0.0, maximum));
    if (clamped != bounds().topLeft())
        setBounds(QRectF(clamped, bounds().size()));
}

void EditableTextView::scrollRangeToVisible(TextRange range) {
    syncFromView();
    const EdgeInsets inset = textContainerInset();
    const QRectF caret = caretAt(std::clamp(range.end(), 0, buffer_.length()));
    // The top leaves out the inset and the bottom includes both, so the first line scrolls in with
    // the space above it and the last with the space below. A caret from 190 to 210 with insets of
    // 8 has its bottom at 226, which moves a 200-high view to offset 26.
    const double top = caret.top(), bottom = caret.bottom() + inset.top + inset.bottom;
    double y = contentOffset().y();
    if (bottom > y + bounds().height())
        y = bottom - bounds().height();
    // Tested last, so the caret's top wins when the view is too low to show all of it.
    if (top < y)
        y = top;
    setContentOffset({0, y});
}

int EditableTextView::indexAt(QPointF point) const {
    const EdgeInsets inset = textContainerInset();
    const QPointF p = point - QPointF(inset.left, inset.top);
    // Called only to refresh the shown text, which the next line reads.
    layout();
    const int count = int(cache_->shown.size());
    // Caret positions run down the lines and along each one: the last line starting at or
    // above the point, then the nearest position on it.
    auto lastWhere = [](int low, int high, const std::function<bool(int)>& holds) {
        // A binary search that needs the condition to hold up to some index and fail after it. The
        // middle rounds up so that "low = middle" always advances: between 4 and 5 it tests 5,
        // where rounding down would test 4 for ever. If nothing holds, the lower bound comes back.
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            if (holds(middle))
                low = middle;
            else
                high = middle - 1;
        }
        return low;
    };
    // A point above the text matches no caret and so yields index 0, on the first line.
    const int onLine = lastWhere(0, count, [&](int i) { return caretAt(i).top() <= p.y(); });
    const double lineTop = caretAt(onLine).top();
    const int lineStart = lastWhere(0, onLine, [&](int i) { return caretAt(i).top() < lineTop; });
    // The search returns the last index of the line before, or 0 when there is none, so one is
    // added only in the first case. For "ab\ncd" and a point on the second line, onLine is 5,
    // lineStart 2 and first 3.
    const int first = caretAt(lineStart).top() < lineTop ? lineStart + 1 : lineStart;
    int best = lastWhere(first, onLine, [&](int i) { return caretAt(i).x() <= p.x(); });
    // Takes the next position if it is nearer: with carets at x 10 and 20, a tap at 16 moves on to
    // 20. A tie stays at the left one.
    if (best < onLine && std::abs(caretAt(best + 1).x() - p.x()) < std::abs(caretAt(best).x() - p.x()))
        ++best;
    // The shown text can be longer than the buffer while composing, so the index is limited to the
    // committed length.
    return std::clamp(best, 0, buffer_.length());
}

bool EditableTextView::becomeFirstResponder() {
    syncFromView();
    // Asking again while already editing succeeds without a second didBeginEditing.
    if (isFirstResponder())
        return true;
    if (!TextView::becomeFirstResponder())
        return false;
    Keyboard::shared(); // starts following the input method's panel
    takeEditingFocus(*this, editable());
    blink_.start(weak_from_this());
    setNeedsDisplay();
    if (auto delegate = this->delegate().lock())
        delegate->didBeginEditing(*this);
    return true;
}

bool EditableTextView::resignFirstResponder() {
    if (!isFirstResponder())
        return TextView::resignFirstResponder();
    if (!canResignFirstResponder())
        return false;
    // Committed while the view is still first responder, so an edit this causes can still update
    // the input method, and the text is settled before didEndEditing.
    buffer_.commitPreedit();
    TextView::resignFirstResponder();
    releaseEditingFocus(*this);
    blink_.stop();
    setNeedsDisplay();
    if (auto delegate = this->delegate().lock())
        delegate->didEndEditing(*this);
    return true;
}

void EditableTextView::updateInputMethod() const {
    // Only the first responder may prompt the input method; a change in another view must not
    // disturb it.
    if (isFirstResponder())
        QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
}

bool EditableTextView::handleKey(QKeyEvent& event) {
    syncFromView();
    // Selection changes from keys go through setSelectedRange(), which also updates the input
    // method and redraws.
    return handleEditingKey(event, {buffer_, editable(), /*multiLine*/ true,
                                       [this](TextRange range) { setSelectedRange(range); }});
}

void EditableTextView::handleInputMethod(QInputMethodEvent& event) {
    syncFromView();
    if (!editable())
        return;
    applyInputMethodEvent(event, buffer_, /*multiLine*/ true);
    // A change of composing text alone is no edit and does not reach didEdit(), so the redraw is
    // requested here.
    setNeedsDisplay();
}

QVariant EditableTextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    return editingQuery(query, *this, buffer_, editable(), Qt::ImhMultiLine, font(), caretRect());
}

void EditableTextView::touchesEnded(const Touch& touch) {
    const QPointF point = convertPointFrom(touch.location, nullptr);
    if (!editable()) {
        tapLinkAt(point + contentOffset()); // the base measures links from the bounds origin
        return;
    }
    // The first tap both takes focus and places the caret; if focus is refused, the selection
    // stays as it was.
    if (!isFirstResponder() && !becomeFirstResponder())
        return;
    setSelectedRange({indexAt(point), 0});
}

void EditableTextView::draw(QPainter& painter, const QRectF& rect) const {
    const_cast<EditableTextView*>(this)->syncFromView();
    // Drawn at the content's origin, so the text moves with the bounds origin (the scroll offset).
    const QRectF content(QPointF(0, 0), rect.size());
    if (buffer_.preedit().isEmpty()) {
        TextView::draw(painter, content);
    } else {
        const EdgeInsets inset = textContainerInset();
        // The base class holds only committed text, so while composing the view draws its own
        // layout, which includes the composing part.
        layout().draw(painter, QPointF(inset.left, inset.top));
        // Composing text is underlined, as input methods expect (on its first line when it wraps).
        const QRectF from = caretAt(buffer_.caret());
        const QRectF to = caretAt(buffer_.caret() + int(buffer_.preedit().size()));
        const double x0 = from.x() + inset.left;
        const double x1 = to.top() == from.top() ? to.x() + inset.left : content.width() - inset.right;
        painter.fillRect(QRectF(x0, from.bottom() - 1 + inset.top, x1 - x0, 1), textColor().resolved());
    }
    // Drawn last so that it lies over the text. A read-only but selectable view can be first
    // responder too, and shows no caret.
    if (isCaretVisible() && editable())
        painter.fillRect(caretRect(), tintColor().resolved());
}

} // namespace orv::platform::kit
