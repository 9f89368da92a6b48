/*
 * Lays out a message's text, its action buttons and the bubble around them. The text is measured
 * first, the buttons are stacked beneath it, and the bubble is then sized around both, either to
 * the content or to a width fixed by a subclass. Buttons are kept in a list and reused from row to
 * row, so each layout must set what the last one changed. Button heights are computed by one
 * static function that serves both the live layout and the height estimate made without a cell,
 * which keeps the two in step.
 */
#include "ui/conversation/ORVMVTextMessageCell.h"

#include "foundation/ORVHelpers.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"
#include "model/ORVMVMessage.h"
#include "platform/app/UrlOpener.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/TextView.h"
#include "ui/conversation/ORVActionButton.h"
#include "ui/conversation/ORVMVMessageCellDelegate.h"
#include "ui/conversation/ORVRoundedRectView.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include <algorithm>
#include <limits>

using namespace orv::platform::kit;

namespace {

// The title's left and right insets together. Titles are measured at the button's width less this
// amount, and it is added back when a button is sized from its title.
constexpr double TitleInsetsWidth = 2 * ORVMVTextMessageCell::ButtonTitleInsetX;
constexpr double AvatarGap = 5;

bool hasNoText(const ORVMVMessage* message) {
    return ORVTrimSpacesAndTabs(ORVTextViewVendingMachine::textForMessage(message)).isEmpty();
}

} // namespace

ORVMVTextMessageCell::ORVMVTextMessageCell(QString reuseIdentifier,
    std::shared_ptr<ORVTextViewVendingMachine> vendingMachine)
    : ORVMVMessageCell(std::move(reuseIdentifier)), vendingMachine_(std::move(vendingMachine)) {}

ORVMVTextMessageCell::~ORVMVTextMessageCell() = default;

void ORVMVTextMessageCell::setup() {
    ORVMVMessageCell::setup();
    textView_ = vendingMachine_ ? vendingMachine_->newTextView() : ORVTextViewVendingMachine::newTextViewInternal();
    // The pointer shares ownership with the cell but points at its delegate base. shared_from_this
    // needs the cell to be owned by a shared pointer already, so this cannot move into the
    // constructor.
    textView_->setDelegate(std::shared_ptr<TextViewDelegate>(shared_from_this(), this));
    textView_->setOpaque(true);
    containerView()->addSubview(textView_);
}

void ORVMVTextMessageCell::layoutContent() {
    layoutContentWithFixedWidth(false, 0);
}

void ORVMVTextMessageCell::layoutContentWithFixedWidth(double width) {
    layoutContentWithFixedWidth(true, width);
}

// When fixed is false, width is ignored: the text is measured against messageMaxWidth and the
// frame takes the measured size. When it is true, the frame keeps the given width even if the text
// is narrower.
void ORVMVTextMessageCell::layoutContentWithFixedWidth(bool fixed, double width) {
    const auto row = message();
    const QString text = ORVTextViewVendingMachine::textForMessage(row.get());
    if (text.isNull()) {
        // The view does not clip: the previous row's text must not show through.
        textView_->setText(QString());
    }
    ORVTextViewVendingMachine::setTextForMessage(row.get(), *textView_, accentColor(), userMessageTextColor());
    const double measuringWidth = fixed ? width : messageMaxWidth();
    const QSizeF size = vendingMachine_ ? vendingMachine_->sizeForMessage(row.get(), measuringWidth, textView_.get())
                                        : QSizeF(0, 0);
    QRectF frame(QPointF(TextInsetX, TextInsetY), size);
    if (fixed) {
        frame.setWidth(width);
    }
    if (row && !row->isFromCurrentUser() && !userImage().isNull()) {
        // An incoming message with a user image starts to the right of it. With an image 40 wide
        // the text moves by 45.
        frame.translate(userImageViewSize().width() + AvatarGap, 0);
    }
    if (hasNoText(row.get())) {
        // A height of exactly 0 is the sign layoutBubbleWithFixedWidth looks for to leave out the
        // space above the text.
        frame.setHeight(0);
    }
    layoutBubbleWithFixedWidth(fixed, frame);
    textView_->setFrame(frame);
}

bool ORVMVTextMessageCell::showsButtons(const QList<ORVMessageActionPtr>& actions) {
    if (actions.isEmpty()) {
        return false;
    }
    // One reply or location request action suppresses the buttons for the whole list: a buy action
    // together with a reply gives false.
    return std::none_of(actions.begin(), actions.end(),
        [](const ORVMessageActionPtr& action) { return isReplyAction(action) || isLocationRequestAction(action); });
}

// Measures the wrapped title on the shared label with no height limit, adds the insets above and
// below, and never returns less than MinimumButtonHeight. The title's own width, without insets,
// goes to measuredWidth when the caller passes one.
double ORVMVTextMessageCell::buttonHeight(const ORVMessageActionPtr& action, double titleWidth, double* measuredWidth) {
    Label& label = measurementLabelView();
    label.setText(textForAction(action));
    label.setFont(fontForAction(action));
    const QSizeF size = label.sizeThatFits(QSizeF(titleWidth, std::numeric_limits<double>::max()));
    if (measuredWidth) {
        *measuredWidth = size.width();
    }
    return std::max(MinimumButtonHeight, size.height() + 2 * ButtonTitleInsetY);
}

void ORVMVTextMessageCell::layoutBubbleWithFixedWidth(bool fixed, QRectF textFrame) {
    // The previous row may have used more buttons. Going from three actions to one, the two left
    // over must stay hidden.
    for (const auto& button : actionButtons_) {
        button->setHidden(true);
    }
    if (textFrame.height() == 0) {
        // Moves the empty frame up to the bubble's top, so the first button follows at
        // FirstButtonGap without the text's inset above it. The frame is a copy, so the caller's
        // text view is not moved.
        textFrame.translate(0, -TextInsetY);
    }
    const auto row = message();
    const QList<ORVMessageActionPtr> actions = row ? row->actions() : QList<ORVMessageActionPtr>();
    const bool buttons = showsButtons(actions);
    double bottom = textFrame.bottom();
    double contentWidth = fixed ? textFrame.width() : std::max(MinimumButtonContentWidth, textFrame.width());
    double buttonWidth = fixed ? textFrame.width() : 0;

    std::vector<double> heights;
    if (buttons) {
        for (const auto& action : actions) {
            if (fixed) {
                heights.push_back(buttonHeight(action, contentWidth - TitleInsetsWidth));
                continue;
            }
            double titleWidth = 0;
            heights.push_back(buttonHeight(action, messageMaxWidth() - TitleInsetsWidth, &titleWidth));
            // The width grows to the widest title so far, up to messageMaxWidth. With a starting
            // width of 120, a maximum of 220 and titles needing 100 and 170 with insets, it goes
            // 120, then 170, and both buttons get 170. That is why the frames wait for a second
            // loop, after the last title is measured.
            buttonWidth = std::max(contentWidth, std::min(titleWidth + TitleInsetsWidth, messageMaxWidth()));
            contentWidth = buttonWidth;
        }
        for (qsizetype i = 0; i < actions.size(); ++i) {
            const ORVMessageActionPtr& action = actions[i];
            // newButton appends to the list, so index i refers to the same button on the next
            // layout.
            std::shared_ptr<ORVActionButton> button =
                size_t(i) < actionButtons_.size() ? actionButtons_[size_t(i)] : newButton();
            button->setTitle(textForAction(action));
            button->setHidden(false);
            button->setAction(action);
            styleButton(*button, action);
            // This must be the font buttonHeight measured with, or the title could wrap
            // differently from the height reserved for it.
            button->titleLabel()->setFont(fontForAction(action));
            const double top = bottom + (i == 0 ? FirstButtonGap : ButtonGap);
            button->setFrame(QRectF(textFrame.x(), top, buttonWidth, heights[size_t(i)]));
            bottom = top + heights[size_t(i)];
            button->setProcessing(action && action->uiState() == ORVMessageActionUIStateProcessing);
        }
    }

    const bool besideAvatar = row && !row->isFromCurrentUser() && !userImage().isNull();
    double height = bottom + TextInsetY;
    if (besideAvatar) {
        // A short message beside a user image still gets a bubble at least as tall as that image.
        height = std::max(height, userImageViewSize().height());
    }
    const double x = besideAvatar ? userImageViewSize().width() + AvatarGap : 0;
    bubbleView()->setHidden(false);
    // The minimum content width counts just when there are buttons; a text alone keeps its own
    // width.
    bubbleView()->setFrame(QRectF(x, 0, (buttons ? contentWidth : textFrame.width()) + 2 * TextInsetX, height));
}

// Only the frame's height is used. Hidden buttons are moved too, which has no lasting effect,
// since a button gets a new frame before it is shown again.
void ORVMVTextMessageCell::adjustContentBelowFrame(const QRectF& frame) {
    for (const auto& button : actionButtons_) {
        button->setFrame(button->frame().translated(0, frame.height()));
    }
    textView_->setFrame(textView_->frame().translated(0, frame.height()));
}

std::shared_ptr<ORVActionButton> ORVMVTextMessageCell::newButton() {
    auto button = make<ORVActionButton>();
    // The title wraps within the button less its title insets, as it was measured; the kit's
    // title insets only shift the title, its content insets bound it.
    button->setContentEdgeInsets(EdgeInsets{ButtonTitleInsetY, ButtonTitleInsetX, ButtonTitleInsetY, ButtonTitleInsetX});
    button->titleLabel()->setTextAlignment(TextAlignmentCenter);
    button->titleLabel()->setNumberOfLines(0);
    const std::weak_ptr<View> weakSelf = weak_from_this();
    // The handler reads the button's action at the time of the tap, so a button reused for another
    // row needs no new handler. The cast holds because this handler is set on an ORVActionButton.
    button->setAction(ControlEventTouchUpInside, [weakSelf](Control& control) {
        if (auto self = std::static_pointer_cast<ORVMVTextMessageCell>(weakSelf.lock())) {
            self->actionButtonTapped(static_cast<ORVActionButton&>(control));
        }
    });
    containerView()->addSubview(button);
    actionButtons_.push_back(button);
    return button;
}

// Both branches set background, border, normal title colour and enabled state, because a reused
// button may come from the other branch. A property added to one branch needs its counterpart in
// the other.
void ORVMVTextMessageCell::styleButton(ORVActionButton& button, const ORVMessageActionPtr& action) const {
    if (isPurchasedAction(action)) {
        button.setBackgroundColor(Color::clear());
        button.setBorderWidth(1);
        button.setBorderColor(ORVLightGrayColor());
        button.setTitleColor(ORVMediumGrayColor());
        button.setEnabled(false);
        return;
    }
    button.setBackgroundColor(accentColor());
    button.setBorderColor(std::nullopt);
    button.setBorderWidth(0);
    button.setTitleColor(userMessageTextColor());
    button.setTitleColor(Color::white().withAlpha(0.6), ControlStateHighlighted);
    button.setEnabled(true);
}

void ORVMVTextMessageCell::actionButtonTapped(ORVActionButton& button) {
    if (auto delegate = this->delegate().lock()) {
        delegate->didSelectAction(*this, button.action());
    }
}

// Returning true leaves the link to the text view. A URL that UrlOpener does not allow is refused
// before the delegate hears of it, and false is also returned when the delegate has dealt with the
// link itself.
bool ORVMVTextMessageCell::shouldInteractWithUrl(TextView&, const QUrl& url, TextRange) {
    if (!orv::platform::UrlOpener::isAllowed(url)) {
        return false;
    }
    if (auto delegate = this->delegate().lock(); delegate && delegate->didSelectLink(*this, url)) {
        return false;
    }
    return true;
}

bool ORVMVTextMessageCell::isReplyAction(const ORVMessageActionPtr& action) {
    return action && action->type() == ORVMessageActionTypeReply;
}

bool ORVMVTextMessageCell::isLocationRequestAction(const ORVMessageActionPtr& action) {
    return action && action->type() == ORVMessageActionTypeLocationRequest;
}

bool ORVMVTextMessageCell::hasReplyActions() const {
    const auto row = message();
    const auto actions = row ? row->actions() : QList<ORVMessageActionPtr>();
    return std::any_of(actions.begin(), actions.end(), isReplyAction);
}

bool ORVMVTextMessageCell::hasLocationRequestAction() const {
    const auto row = message();
    const auto actions = row ? row->actions() : QList<ORVMessageActionPtr>();
    return std::any_of(actions.begin(), actions.end(), isLocationRequestAction);
}

// Computes the height the buttons add, without a cell. It has to follow the gaps used in
// layoutBubbleWithFixedWidth: two buttons of 40 give 80 plus one ButtonGap plus FirstButtonGap.
// The width is that of the buttons, insets included.
double ORVMVTextMessageCell::extraHeightForMessage(const ORVMVMessage* message, double width) {
    const QList<ORVMessageActionPtr> actions = message ? message->actions() : QList<ORVMessageActionPtr>();
    if (!showsButtons(actions)) {
        return 0;
    }
    double total = 0;
    for (const auto& action : actions) {
        if (total > 0) {
            total += ButtonGap;
        }
        total += buttonHeight(action, width - TitleInsetsWidth);
    }
    total += FirstButtonGap;
    // Keyed on the displayed text, as the layout is: a fallback text counts as text.
    if (hasNoText(message)) {
        total += TextInsetY;
    }
    return total;
}

// Since the label is shared, it still holds the last caller's text and font; set both before
// measuring, as buttonHeight does.
Label& ORVMVTextMessageCell::measurementLabelView() {
    // Held for the process: one label serves every measurement, before any cell exists.
    static const auto* label = new std::shared_ptr<Label>([] {
        auto made = make<Label>();
        made->setNumberOfLines(0);
        return made;
    }());
    return **label;
}

bool ORVMVTextMessageCell::isPurchasedAction(const ORVMessageActionPtr& action) {
    // A buy action in any state other than offered counts as purchased, which changes its title,
    // font and style and disables its button.
    return action && action->type() == ORVMessageActionTypeBuy && action->state() != ORVMessageActionStateOffered;
}

QString ORVMVTextMessageCell::textForAction(const ORVMessageActionPtr& action) {
    if (isPurchasedAction(action)) {
        return ORVLocalization::localizedStringForKey(QStringLiteral("Payment Completed"));
    }
    return action ? action->text() : QString();
}

// Used for measuring and for display alike, so a change here keeps the reserved height and the
// drawn title in agreement.
Font ORVMVTextMessageCell::fontForAction(const ORVMessageActionPtr& action) {
    if (isPurchasedAction(action)) {
        return Font::system(ORVIsWideScreenDevice() ? 16 : 14);
    }
    return Font::system(16, Font::Medium);
}
