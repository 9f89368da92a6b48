/*
 * Shows a hint in a second text view placed over an editable one. Changes to the hint, its colour
 * or the font rebuild the hint's styled text, while changes to the content just show or hide it.
 * The setters use the label that setup creates, so setup must come first.
 */
#include "ui/conversation/ORVMVPlaceholderedTextView.h"

#include "platform/kit/Make.h"

using namespace orv::platform;
using namespace orv::platform::kit;

void ORVMVPlaceholderedTextView::setup() {
    EditableTextView::setup();
    placeholderLabel_ = make<TextView>();
    placeholderLabel_->setHidden(true);
    placeholderLabel_->setEditable(false);
    placeholderLabel_->setSelectable(false);
    placeholderLabel_->setBackgroundColor(Color::clear());
    placeholderLabel_->setUserInteractionEnabled(false);
    addSubview(placeholderLabel_);
    // The observer's callback holds the view weakly, so the subscription does not keep it alive.
    std::weak_ptr<View> weak = weak_from_this();
    textObserver_ = NotificationCenter::defaultCenter().addObserver(TextDidChangeNotification, this,
        [weak](const Notification&) {
            if (auto self = std::static_pointer_cast<ORVMVPlaceholderedTextView>(weak.lock())) {
                self->updatePlaceholderVisible();
            }
        });
}

void ORVMVPlaceholderedTextView::setPlaceholderText(const QString& text) {
    placeholderText_ = text;
    updatePlaceholderText();
}

void ORVMVPlaceholderedTextView::setPlaceholderTextColor(const Color& color) {
    placeholderTextColor_ = color;
    updatePlaceholderText();
}

void ORVMVPlaceholderedTextView::setText(const QString& text) {
    // The base must store the text first, because the visibility check reads it back through
    // text().
    EditableTextView::setText(text);
    updatePlaceholderVisible();
}

void ORVMVPlaceholderedTextView::setFont(std::optional<Font> font) {
    EditableTextView::setFont(std::move(font));
    updatePlaceholderText();
}

void ORVMVPlaceholderedTextView::updatePlaceholderText() {
    // An empty hint leaves the old styled text in the label, which the visibility update below
    // then hides.
    if (!placeholderText_.isEmpty()) {
        TextAttributes attributes;
        attributes.foregroundColor = placeholderTextColor_;
        attributes.font = font();
        placeholderLabel_->setAttributedText(AttributedString(placeholderText_, attributes));
    }
    updatePlaceholderVisible();
}

void ORVMVPlaceholderedTextView::updatePlaceholderVisible() {
    placeholderLabel_->setHidden(placeholderText_.isEmpty() || !text().isEmpty());
}

void ORVMVPlaceholderedTextView::layoutSubviews() {
    EditableTextView::layoutSubviews();
    placeholderLabel_->setFrame(bounds());
    // The inset and padding are copied on each layout, so the hint's first character stays where
    // typed text will begin.
    placeholderLabel_->setTextContainerInset(textContainerInset());
    placeholderLabel_->setLineFragmentPadding(lineFragmentPadding());
}
