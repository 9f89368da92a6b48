/*
 * Runs a one-line editor on top of a TextEditBuffer. Keys, touches and input-method events change
 * the buffer, and the gate and edited callbacks wired up in setup() let the delegate refuse an
 * edit beforehand or hear of it afterwards. didEdit() then scrolls the caret into view, refreshes
 * the input method and repaints before telling anyone else. Drawing, hit testing and scrolling
 * share one cached layout, in which composing text is spliced in at the caret. Positions from that
 * layout are unscrolled; scroll_ is subtracted to get to the view and added to get back.
 */
#include "platform/kit/TextField.h"

#include "platform/core/NotificationCenter.h"
#include "platform/kit/AttributedString.h"
#include "platform/kit/EditingKeys.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/Window.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orv::platform::kit {

namespace {

TextLayout layOut(const QString& text, const Font& font, const Color& color) {
    TextDefaults defaults;
    defaults.font = font;
    defaults.color = color;
    // An unlimited container: the line never wraps.
    return TextLayout::make(AttributedString(text), TextContainer{}, defaults);
}

// The font, or the regular system face of its size when it lacks a character of the text
// (the lighter faces have no bullets, and fonts are never merged).
Font covering(const Font& font, const QString& text) {
    // Looks up whole code points, so a surrogate pair counts as one character. A single missing
    // character switches the font for the whole text.
    const QFontMetricsF metrics(font.qfont());
    for (const uint c : text.toUcs4()) {
        if (!metrics.inFontUcs4(c))
            return Font::system(font.pointSize());
    }
    return font;
}

} // namespace

TextField::TextField() = default;

TextField::~TextField() = default;

void TextField::setup() {
    View::setup();
    setClipsToBounds(true);
    // The field owns the buffer that stores these callbacks, so a shared pointer in them would be
    // a cycle that keeps the field alive. In a constructor weak_from_this() would still be empty,
    // hence the wiring here.
    std::weak_ptr<View> weak = weak_from_this();
    buffer_.setGate([weak](TextRange range, const QString& replacement) {
        auto self = std::static_pointer_cast<TextField>(weak.lock());
        if (!self)
            return false;
        auto delegate = self->delegate_.lock();
        // Without a living delegate the edit is allowed.
        return !delegate || delegate->shouldChangeText(*self, range, replacement);
    });
    buffer_.setEditedHandler([weak](TextEditBuffer::EditKind) {
        if (auto self = std::static_pointer_cast<TextField>(weak.lock()))
            self->didEdit();
    });
}

void TextField::setText(const QString& text) {
    const QString line = singleLine(text);
    // Compared after the conversion to one line, so setting the same text again keeps the caret,
    // the selection and the undo history.
    if (line == buffer_.text())
        return;
    buffer_.setText(line);
    keepCaretVisible();
    updateInputMethod();
    setNeedsDisplay();
}

void TextField::setPlaceholder(const QString& placeholder) {
    if (placeholder == placeholder_)
        return;
    placeholder_ = placeholder;
    setNeedsDisplay();
}

void TextField::setPlaceholderColor(const Color& color) {
    if (color == placeholderColor_)
        return;
    placeholderColor_ = color;
    setNeedsDisplay();
}

void TextField::setFont(const Font& font) {
    if (font == font_)
        return;
    font_ = font;
    // The cache in layout() is checked against the text alone, so a new font has to drop it by
    // hand, and before keepCaretVisible() measures with it.
    layout_.reset();
    keepCaretVisible();
    setNeedsDisplay();
}

void TextField::setTextColor(const Color& color) {
    if (color == textColor_)
        return;
    textColor_ = color;
    // The colour is part of the cached layout; a repaint alone would still show the old one.
    layout_.reset();
    setNeedsDisplay();
}

void TextField::setInputHints(Qt::InputMethodHints hints) {
    hints_ = hints;
    updateInputMethod();
}

void TextField::setEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    // enabled_ is already false here, yet composing text is still committed on resigning, because
    // resignFirstResponder() goes to the buffer directly and not through the methods that test
    // enabled_.
    if (!enabled)
        resignFirstResponder();
    setNeedsDisplay();
}

void TextField::setSelectedRange(TextRange range) {
    buffer_.setSelectedRange(range);
    keepCaretVisible();
    updateInputMethod();
    setNeedsDisplay();
}

bool TextField::insertText(const QString& text) {
    return enabled_ && buffer_.insertText(singleLine(text));
}

bool TextField::paste(const QString& plainText) {
    return enabled_ && !plainText.isEmpty() && buffer_.paste(singleLine(plainText));
}

bool TextField::deleteBackward(bool byWord) {
    if (!enabled_)
        return false;
    if (buffer_.length() == 0) {
        // Fields in a row step back to the previous one on this.
        if (auto delegate = delegate_.lock())
            delegate->didDeleteBackwardWhenEmpty(*this);
        return false;
    }
    return buffer_.deleteBackward(byWord);
}

bool TextField::undo() {
    return enabled_ && buffer_.undo();
}

bool TextField::commitInputMethod(const QString& commit, int replacementStart, int replacementLength) {
    return enabled_ && buffer_.commitInputMethod(singleLine(commit), replacementStart, replacementLength);
}

void TextField::didEdit() {
    const auto keep = shared_from_this(); // the delegate may drop the field
    // Scroll and input method are brought up to date first, so a delegate that reads caretRect()
    // or edits again finds them matching the text.
    keepCaretVisible();
    updateInputMethod();
    setNeedsDisplay();
    if (auto delegate = delegate_.lock())
        delegate->didChange(*this);
    NotificationCenter::defaultCenter().post(TextDidChangeNotification, this);
}

// With the text "abcd", the caret at 2 and "x" being composed, this lays out "abxcd". The
// reference is valid until the cache is next rebuilt or reset, so don't hold it across a change of
// text, font or colour.
const TextLayout& TextField::layout() const {
    QString shown = buffer_.text();
    if (!buffer_.preedit().isEmpty())
        shown.insert(buffer_.caret(), buffer_.preedit());
    if (!layout_ || shown != laidOutText_) {
        laidOutText_ = shown;
        layout_ = std::make_unique<TextLayout>(layOut(shown, font_, textColor_));
    }
    return *layout_;
}

double TextField::textWidth(const QString& text) const {
    return layOut(text, covering(font_, text), textColor_).usedSize().width();
}

double TextField::lineTop() const {
    // Rounded to a whole unit: a height of 30 and a line height of 20.5 give 4.75, so 5.
    return std::round((bounds().height() - font_.lineHeight()) / 2);
}

double TextField::caretX(int index) const {
    // Has to come before laidOutText_ is read, since layout() is what refreshes that string. The
    // index counts composing text too.
    const TextLayout& laidOut = layout();
    if (laidOutText_.isEmpty())
        return 0;
    return laidOut.caretRect(std::clamp(index, 0, int(laidOutText_.size()))).x();
}

int TextField::indexAt(double x) const {
    // One short line: the nearest caret position, scanning by grapheme.
    int best = 0;
    double bestDistance = std::abs(caretX(0) - x);
    for (int i = 0; i < buffer_.length();) {
        const int next = buffer_.nextGrapheme(i);
        if (next <= i)
            break;
        i = next;
        // A tie keeps the earlier position: with carets at 0, 10 and 20, x = 15 picks the one at
        // 10.
        const double distance = std::abs(caretX(i) - x);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void TextField::keepCaretVisible() {
    const double width = bounds().width();
    const double full = layout().usedSize().width() + CaretWidth;
    int index = buffer_.caret();
    if (!buffer_.preedit().isEmpty())
        index += buffer_.preeditCursor();
    const double x = caretX(index);
    double scroll = scroll_;
    // Scrolls no further than needed. In a width of 100, a caret at 150 gives a scroll of 150 -
    // 100 + 2 = 52.
    if (x - scroll > width - CaretWidth)
        scroll = x - width + CaretWidth;
    if (x - scroll < 0)
        scroll = x;
    // Pulls the line back when it gets shorter, so no gap stays at its right: at a text width of
    // 120 the scroll may be at most 122 - 100 = 22.
    scroll = std::clamp(scroll, 0.0, std::max(0.0, full - width));
    if (scroll != scroll_) {
        scroll_ = scroll;
        setNeedsDisplay();
    }
}

QRectF TextField::caretRect() const {
    int index = buffer_.caret();
    if (!buffer_.preedit().isEmpty())
        index += buffer_.preeditCursor();
    // Centred on the caret position, but never cut by the field's edges.
    const double x = std::clamp(caretX(index) - scroll_ - CaretWidth / 2, 0.0,
        std::max(0.0, bounds().width() - CaretWidth));
    return QRectF(x, lineTop(), CaretWidth, font_.lineHeight());
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder())
        return true;
    if (!View::becomeFirstResponder())
        return false;
    Keyboard::shared(); // starts following the input method's panel
    takeEditingFocus(*this, true);
    blink_.start(weak_from_this());
    setNeedsDisplay();
    if (auto delegate = delegate_.lock())
        delegate->didBeginEditing(*this);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder())
        return View::resignFirstResponder();
    if (!canResignFirstResponder())
        return false;
    // Done while the field is still first responder, so an edit that results reaches didChange()
    // before didEndEditing(), and updateInputMethod() still takes effect.
    buffer_.commitPreedit();
    View::resignFirstResponder();
    releaseEditingFocus(*this);
    blink_.stop();
    setNeedsDisplay();
    if (auto delegate = delegate_.lock())
        delegate->didEndEditing(*this);
    return true;
}

void TextField::updateInputMethod() const {
    if (isFirstResponder())
        QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
}

void TextField::touchesEnded(const Touch& touch) {
    if (!enabled_ || (!isFirstResponder() && !becomeFirstResponder()))
        return;
    const QPointF point = convertPointFrom(touch.location, nullptr);
    // Adding scroll_ turns the point in the view into a position on the unscrolled line.
    setSelectedRange({indexAt(point.x() + scroll_), 0});
}

bool TextField::handleKey(QKeyEvent& event) {
    if ((event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && event.modifiers() == Qt::NoModifier) {
        if (auto delegate = delegate_.lock())
            delegate->shouldReturn(*this);
        return true;
    }
    // Goes through the field's own deleteBackward(), which tells the delegate about a Backspace in
    // an empty field; handleEditingKey() is handed just the buffer.
    if (event.key() == Qt::Key_Backspace && buffer_.length() == 0) {
        deleteBackward();
        return true;
    }
    return handleEditingKey(event, {buffer_, enabled_, /*multiLine*/ false,
                                       [this](TextRange range) { setSelectedRange(range); }});
}

void TextField::handleInputMethod(QInputMethodEvent& event) {
    if (!enabled_)
        return;
    applyInputMethodEvent(event, buffer_, /*multiLine*/ false);
    // Composing text can change without an edit, and then didEdit() does not run, so scrolling and
    // repainting are done here.
    keepCaretVisible();
    setNeedsDisplay();
}

QVariant TextField::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Sensitive text (a card number) is not offered back to the input method.
    const bool sensitive = hints_.testFlag(Qt::ImhSensitiveData) || hints_.testFlag(Qt::ImhHiddenText);
    return editingQuery(query, *this, buffer_, enabled_, hints_, font_, caretRect(), !sensitive);
}

void TextField::layoutSubviews() {
    keepCaretVisible();
}

QSizeF TextField::sizeThatFits(QSizeF size) const {
    return QSizeF(size.width(), std::ceil(font_.lineHeight()) + 8);
}

void TextField::draw(QPainter& painter, const QRectF& rect) const {
    const double top = lineTop();
    painter.save();
    painter.setClipRect(rect);
    if (buffer_.text().isEmpty() && buffer_.preedit().isEmpty()) {
        if (!placeholder_.isEmpty())
            layOut(placeholder_, covering(font_, placeholder_), placeholderColor_)
                .draw(painter, QPointF(rect.left(), rect.top() + top));
    } else {
        const TextLayout& laidOut = layout();
        const QPointF origin(rect.left() - scroll_, rect.top() + top);
        laidOut.draw(painter, origin);
        if (!buffer_.preedit().isEmpty()) {
            // Composing text is underlined, as input methods expect.
            const double x0 = caretX(buffer_.caret()), x1 = caretX(buffer_.caret() + int(buffer_.preedit().size()));
            painter.fillRect(QRectF(origin.x() + x0, origin.y() + font_.lineHeight() - 1, x1 - x0, 1), textColor_.resolved());
        }
    }
    // caretRect() has scroll_ already taken off, so it moves by the rectangle's corner and not by
    // origin, which would subtract the scroll twice.
    if (isCaretVisible())
        painter.fillRect(caretRect().translated(rect.topLeft()), tintColor().resolved());
    painter.restore();
}

} // namespace orv::platform::kit
