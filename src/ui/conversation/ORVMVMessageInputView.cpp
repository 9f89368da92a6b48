/*
 * Builds the composer bar and turns edits and taps into calls on two weakly held delegates.
 * setup() makes the subviews, and reframe() places them later: it measures the text, sets the bar
 * above the keyboard or the bottom of the safe area, and derives the message table's insets from
 * the bar's new frame. A user edit passes shouldChangeText(), then didChange(), which asks for a
 * new layout and updates the Send button. scrollTextViewToCaret_ links the two steps: didChange()
 * sets it, and reframe() clears it once the text view's frame has changed.
 */
#include "ui/conversation/ORVMVMessageInputView.h"

#include "ui/conversation/ORVMVMessageCellDelegate.h"
#include "ui/conversation/ORVMVMessageInputViewDelegate.h"
#include "ui/conversation/ORVMVMessagingViewController.h"
#include "ui/conversation/ORVMVPlaceholderedTextView.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"
#include "platform/kit/Animator.h"
#include "platform/kit/Button.h"
#include "platform/kit/Event.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/Screen.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TapGestureRecognizer.h"

#include <algorithm>
#include <cmath>

using namespace orv::platform::kit;

ORVMVMessageInputView::ORVMVMessageInputView(QRectF frame, std::weak_ptr<ORVMVMessagingViewController> viewController,
    std::weak_ptr<ORVMVMessagingDelegate> delegate)
    : viewController_(std::move(viewController)), delegate_(std::move(delegate)) {
    setFrame(frame);
}

ORVMVMessageInputView::~ORVMVMessageInputView() = default;

std::shared_ptr<ORVMVMessageInputView> ORVMVMessageInputView::initWithFrame(QRectF frame,
    std::weak_ptr<ORVMVMessagingViewController> viewController, std::weak_ptr<ORVMVMessagingDelegate> delegate) {
    return make<ORVMVMessageInputView>(frame, std::move(viewController), std::move(delegate));
}

// Order matters here: setupWithColor() places the Send button with textInitialHeight_, so the
// metrics are set first. setupInitialData() also puts maxMessageLength_ back to 10000, so another
// limit has to be set after this method has run.
void ORVMVMessageInputView::setup() {
    ORVViewAboveKeyboard::setup();
    displayed_ = ORVMVMessagingViewController::isInputDisplayed();
    setupInitialData();
    const auto controller = viewController_.lock();
    setupWithColor(controller ? controller->accentColor() : ORVDefaultAccentColor());
}

void ORVMVMessageInputView::setupInitialData() {
    scrollTextViewToCaret_ = false;
    maxMessageLength_ = 10000;
    textInitialHeight_ = 45;
    textTopMargin_ = 7.5;
    textBottomMargin_ = 7.5;
    textleftMargin_ = 4;
    // Negative, and reframe() subtracts it, so it gives the text 15 points back. For a 375-point
    // container, a 40-point media button and a 60-point Send button the text gets 375 - 40 - 4 -
    // 60 + 15 - 18 = 268 points.
    textRightMargin_ = -15;
}

void ORVMVMessageInputView::setupWithColor(const Color& color) {
    setBackgroundColor(ORVSystemBackgroundColor());
    const double width = bounds().width();
    const double height = bounds().height();

    textView_ = make<ORVMVPlaceholderedTextView>();
    textView_->setTextColor(ORVExtraDarkGrayColor(true));
    textView_->setDelegate(std::static_pointer_cast<ORVMVMessageInputView>(shared_from_this()));
    // Without padding the lines wrap at the width less the container insets, which is the width
    // textHeightForWidth() measures with.
    textView_->setLineFragmentPadding(0);
    textView_->setBackgroundColor(Color::clear());
    textView_->setFont(Font::system(16));
    textView_->setTextContainerInset(EdgeInsets{4, 4, 4, 4});
    textView_->setTintColor(color);
    addSubview(textView_);

    // The handlers hold the bar weakly. The bar owns the buttons and the recogniser, and these own
    // the handlers, so a strong pointer would form a cycle and the bar would not be freed.
    std::weak_ptr<View> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<ORVMVMessageInputView>(weak.lock()); };

    sendButton_ = make<Button>(ButtonTypeSystem);
    sendButton_->setEnabled(false);
    sendButton_->setAction(ControlEventTouchUpInside, [self](Control&) {
        if (auto bar = self()) {
            bar->sendTapped();
        }
    });
    sendButton_->setTitle(ORVLocalization::localizedStringForKey(QStringLiteral("Send")));
    sendButton_->titleLabel()->setFont(Font::boldSystem(16));
    sendButton_->setTitleColor(ORVDarkGrayColor(false), ControlStateDisabled);
    sendButton_->setTitleColor(color, ControlStateNormal);
    sendButton_->sizeToFit();
    // Read after sizeToFit(), so it is the width of the localised title. The frame adds 18 points
    // to it, and reframe() later subtracts this widened width from the room for the text.
    const double titleWidth = sendButton_->frame().width();
    sendButton_->setFrame(QRectF(width - titleWidth - 18, height - textInitialHeight_ - 1, titleWidth + 18,
        textInitialHeight_ - 16));
    sendButton_->setAutoresizingMask(ViewAutoresizingFlexibleLeftMargin | ViewAutoresizingFlexibleTopMargin);
    addSubview(sendButton_);

    const auto delegate = delegate_.lock();
    const bool showMedia = !delegate || delegate->shouldDisplayMediaButton().value_or(true);
    if (showMedia) {
        mediaButton_ = make<Button>(ButtonTypeCustom);
        mediaButton_->setAction(ControlEventTouchUpInside, [self](Control&) {
            if (auto bar = self()) {
                bar->mediaTapped();
            }
        });
        mediaButton_->imageView()->setContentMode(ViewContentModeScaleAspectFit);
        mediaButton_->setAutoresizingMask(ViewAutoresizingFlexibleRightMargin | ViewAutoresizingFlexibleTopMargin);
        mediaButton_->setImageEdgeInsets(EdgeInsets{});
        mediaButton_->setImage(Image::named(QStringLiteral("mediaButton")));
        mediaButton_->setFrame(QRectF(0, 0, 40, height - 16));
        addSubview(mediaButton_);
    }

    const double hairline = ORVIsTallScreenDevice() && Screen::main().scale() > 1 ? 0.5 : 1;
    separatorView_ = make<View>();
    separatorView_->setFrame(QRectF(0, 0, width, hairline));
    separatorView_->setBackgroundColor(ORVLightGrayColor());
    separatorView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleBottomMargin);
    addSubview(separatorView_);

    textView_->setPlaceholderText(ORVLocalization::localizedStringForKey(QStringLiteral("Type a message...")));
    textView_->setPlaceholderTextColor(ORVLightGrayColor());

    tapGesture_ = std::make_shared<TapGestureRecognizer>();
    tapGesture_->setHandler([self](GestureRecognizer& recognizer) {
        auto bar = self();
        if (bar && recognizer.state() == GestureRecognizer::State::Ended) {
            bar->handleTap();
        }
    });
    tapGesture_->setDelegate(std::static_pointer_cast<ORVMVMessageInputView>(shared_from_this()));
    addGestureRecognizer(tapGesture_);
}

// Walks from the touched view up to the bar, so a touch on a button's title label is refused too,
// because the label lies inside a Control. The bar itself ends the walk untested.
bool ORVMVMessageInputView::shouldReceiveTouch(GestureRecognizer&, const Touch& touch) {
    for (View* view = touch.view; view && view != this; view = view->superview()) {
        if (dynamic_cast<Control*>(view)) {
            return false;
        }
    }
    return true;
}

double ORVMVMessageInputView::textMaxHeight() const {
    return ORVIsLayoutPhoneInLandscape() ? 75 : 125;
}

void ORVMVMessageInputView::setDisplayed(bool displayed) {
    displayed_ = displayed;
    if (!displayed && textView_) {
        textView_->resignFirstResponder();
    }
    reframeAnimated(false);
}

// Adds 16 points to the measured text and keeps the result between the limits less the two margins
// of 7.5: 30 to 110 points, or 30 to 60 on a phone in landscape. Text 40 points high gives 56 and
// so a bar of 71; text 100 points high gives 116, which is cut to 110 and a bar of 125.
double ORVMVMessageInputView::textHeightForWidth(double width) const {
    const double maximum = textMaxHeight() - textTopMargin_ - textBottomMargin_;
    const double minimum = textInitialHeight_ - textTopMargin_ - textBottomMargin_;
    // The text view wraps inside its insets, so the text is measured at the width it really has.
    const EdgeInsets inset = textView_->textContainerInset();
    TextAttributes attributes;
    attributes.font = textView_->font();
    const QRectF rect = AttributedString(textView_->text(), attributes)
                            .boundingRect(QSizeF(std::max(0.0, width - inset.left - inset.right), maximum),
                                StringDrawingUsesLineFragmentOrigin);
    // The cast to float drops the rounding noise of the double, so that a height of 56.0000000001
    // is not rounded up to 57.
    const double measured = std::ceil(float(rect.height() + 16));
    return minimum > measured ? minimum : std::min(measured, maximum);
}

void ORVMVMessageInputView::reframe(double keyboardHeight) {
    View* container = superview();
    if (!container || !textView_) {
        return;
    }
    const auto controller = viewController_.lock();
    const double mediaWidth = mediaButton_ ? mediaButton_->frame().width() : 0;
    // A window narrower than the buttons leaves the text no width rather than a negative one.
    const double textWidth = std::max(0.0, container->bounds().width() - mediaWidth - textleftMargin_
            - sendButton_->frame().width() - textRightMargin_ - 18);
    const double textHeight = textHeightForWidth(textWidth);
    const QRectF textFrame((mediaButton_ ? mediaButton_->frame().right() : 0) + textleftMargin_, textTopMargin_,
        textWidth, textHeight);

    // The kit has no tab bars: with the keyboard up, the offset is the gap between the
    // superview's bottom and the screen's.
    const double tabBarOffset = keyboardHeight > 0 ? container->frame().bottom() - Screen::main().bounds().height() : 0;

    const QRectF safe = ORVSafeBoundsForView(container);
    // The keyboard covers the bottom safe area, so with it up the bar is measured from the
    // container's own bottom. Take a container 800 points high that fills the screen, with 34
    // unsafe points at the bottom and a bar of 45: the bar's top is at 766 - 45 = 721 without a
    // keyboard, and at 800 - 45 - 300 = 455 over one of 300.
    const double bottomLine = keyboardHeight != 0 ? container->bounds().height() : safe.bottom();
    if (displayed_) {
        const double height = textHeight + textTopMargin_ + textBottomMargin_;
        setFrame(QRectF(safe.x(), bottomLine - height - keyboardHeight - tabBarOffset, safe.width(), height));
    } else {
        setFrame(QRectF());
    }
    setHidden(!displayed_);

    const double viewWidth = controller && controller->view() ? controller->view()->bounds().width() : container->bounds().width();
    separatorView_->setFrame(QRectF(-safe.x(), 0, std::max(0.0, viewWidth), separatorView_->frame().height()));

    if (textView_->frame() != textFrame) {
        textView_->setFrame(textFrame);
        if (scrollTextViewToCaret_) {
            scrollTextViewToCaret_ = false;
            textView_->scrollRangeToVisible(textView_->selectedRange());
        }
        textView_->layoutIfNeeded();
    }

    if (const auto table = tableView_.lock()) {
        // Both cases count from the bottom of the safe area. With a bar of 45 and 34 unsafe
        // points, the inset is 45 + 8 = 53 without a keyboard and 300 + 45 + 8 - 34 = 319 over one
        // of 300. The 8 points are a gap under the last row, which the scroll indicator does
        // without.
        double inset = tabBarOffset + frame().height() + keyboardHeight + 8;
        if (keyboardHeight > 0) {
            inset -= ORVSafeAreaInsetsForView(controller ? controller->view() : nullptr).bottom;
        }
        const double top = table->contentInset().top;
        table->setContentInset(EdgeInsets{top, 0, inset, 0});
        table->setScrollIndicatorInsets(EdgeInsets{top, 0, inset - 8, 0});
    }
}

void ORVMVMessageInputView::scrollToBottom() {
    const auto table = tableView_.lock();
    if (!table || table->numberOfSections() < 1) {
        return;
    }
    const int section = table->numberOfSections() - 1;
    const int rows = table->numberOfRows(section);
    if (rows < 1) {
        return;
    }
    Animator::begin();
    Animator::setDuration(keyboardAnimationDuration());
    Animator::setCurve(keyboardAnimationCurve());
    // Not animated by the table itself: the enclosing Animator block supplies the keyboard's
    // duration and curve, so rows and keyboard move together.
    table->scrollToRow(IndexPath{section, rows - 1}, TableViewScrollPositionBottom, false);
    Animator::commit();
}

void ORVMVMessageInputView::sendTapped() {
    const QString text = textView_->text();
    const auto delegate = delegate_.lock();
    if (delegate && !delegate->shouldSendMessage(*this, text).value_or(true)) {
        return;
    }
    textView_->setText(QStringLiteral(""));
    // Setting the text from code does not reach didChange(), so the button and the layout are
    // brought up to date here.
    sendButton_->setEnabled(false);
    reframeAnimated(false);
    if (const auto current = delegate_.lock()) {
        current->didSendMessage(*this, text);
    }
}

void ORVMVMessageInputView::mediaTapped() {
    if (const auto delegate = delegate_.lock()) {
        delegate->messageInputViewDidSelectMediaButton(*this);
    }
}

void ORVMVMessageInputView::handleTap() {
    if (!textView_->isFirstResponder()) {
        textView_->becomeFirstResponder();
    }
}

void ORVMVMessageInputView::shakeSendButton() {
    sendButton_->setTransform(QTransform::fromScale(1.15, 1.15));
    AnimationOptions options;
    options.allowUserInteraction = true;
    std::weak_ptr<View> button = sendButton_;
    Animator::animateSpring(0.75, 0, 0.8, 0, options, [button] {
        if (auto view = button.lock()) {
            view->setTransform(QTransform());
        }
    });
}

bool ORVMVMessageInputView::shouldChangeText(TextView& textView, TextRange range, const QString& replacement) {
    // The length after the edit: with a limit of 10000, a text of 9998 units where 3 selected ones
    // are replaced by 5 ends at 10000 and passes, while 6 make 10001 and the whole edit is
    // refused.
    return qint64(textView.text().size()) - range.length + replacement.size() <= maxMessageLength_;
}

void ORVMVMessageInputView::didChange(TextView& textView) {
    scrollTextViewToCaret_ = true;
    reframeAnimated(false);
    const bool hasText = !textView.text().trimmed().isEmpty();
    // Read before the button changes, so the pop comes only when blank text turns into text that
    // can be sent, and not on each further character.
    const bool wasEnabled = sendButton_->isEnabled();
    sendButton_->setEnabled(hasText);
    if (!wasEnabled && hasText) {
        shakeSendButton();
    }
    if (hasText) {
        if (const auto delegate = inputDelegate_.lock()) {
            delegate->inputViewDidBeginTyping(*this);
        }
    }
}

void ORVMVMessageInputView::didBeginEditing(TextView&) {
    scrollToBottom();
}

void ORVMVMessageInputView::didEndEditing(TextView&) {
    if (const auto delegate = inputDelegate_.lock()) {
        delegate->inputViewDidFinishTyping(*this);
    }
}
