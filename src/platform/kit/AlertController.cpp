/*
 * Builds a modal alert or bottom sheet from a list of actions and reports the user's single
 * choice. Loading the view creates the dim layer and then the panels, labels and buttons. Frames
 * are set later, in the layout callback, which picks the alert or the sheet arrangement. Buttons
 * carry the index of their action, so the button list must stay parallel to the action list.
 * Button taps and dim taps both pass through one flag that lets the first choice win, and the
 * chosen handler runs from the dismissal's completion.
 */
#include "platform/kit/AlertController.h"

#include "platform/kit/Button.h"
#include "platform/kit/Color.h"
#include "platform/kit/Font.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/View.h"

#include <algorithm>

namespace orv::platform::kit {

namespace {

constexpr double PanelRadius = 13;
// Used at the sides, below the lowest panel, and between the main panel and the cancel panel.
constexpr double SheetMargin = 8;
constexpr double SheetMaxWidth = 359; // a 375-pt phone less its margins
constexpr double AlertPadding = 16;
// Applied above the text and again between the text and the first button.
constexpr double AlertTopPadding = 20;
constexpr double TextGap = 4;
constexpr double Hairline = 0.5;

Color panelColor() {
    return Color::dynamic(QColor(248, 248, 248, 245), QColor(44, 44, 46, 245));
}

Color hairlineColor() {
    return Color::dynamic(QColor(60, 60, 67, 80), QColor(84, 84, 88, 150));
}

// Adds the line without a frame. The caller must place it and keep it in hairlines_, or the next
// layout pass cannot remove it.
std::shared_ptr<View> hairline(View& parent) {
    auto line = kit::make<View>();
    line->setBackgroundColor(hairlineColor());
    parent.addSubview(line);
    return line;
}

} // namespace

void AlertAction::perform() {
    if (handler_) {
        handler_(*this);
    }
}

AlertController::AlertController(QString title, QString message, AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {}

std::shared_ptr<AlertController> AlertController::make(QString title, QString message, AlertControllerStyle style) {
    return kit::make<AlertController>(std::move(title), std::move(message), style);
}

void AlertController::setup() {
    ViewController::setup();
    setModalPresentationStyle(ModalPresentationStyleOverCurrentContext);
    setModalTransitionStyle(ModalTransitionStyleCrossDissolve);
}

// Null is ignored. Actions are only appended, so an index already captured by a button stays
// valid. Before the view loads, storing the action is enough, because loadView() builds from the
// whole list.
void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    if (!action) {
        return;
    }
    actions_.push_back(std::move(action));
    if (isViewLoaded()) {
        rebuild();
    }
}

// Gives null for a bad index and before the view has loaded. Do not hold on to the pointer: the
// next rebuild() replaces every button.
Button* AlertController::buttonForAction(int index) const {
    return index >= 0 && size_t(index) < buttons_.size() ? buttons_[size_t(index)].get() : nullptr;
}

// The frame is a starting size that the autoresizing mask adapts. setView() has to come before
// rebuild(), which reaches the root through view().
void AlertController::loadView() {
    auto root = kit::make<View>();
    root->setFrame(QRectF(0, 0, 375, 667));
    root->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    dim_ = kit::make<View>();
    // 255 * 0.4 gives an alpha of 102.
    dim_->setBackgroundColor(Color(QColor(0, 0, 0, int(255 * DimAlpha))));
    dim_->setIdentifier(QStringLiteral("alert.dim"));
    root->addSubview(dim_);
    // The handler is reachable from dim_, which this controller owns, so a strong pointer here
    // would form a cycle and keep the controller alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->setHandler([weak](GestureRecognizer& recognizer) {
        const auto self = std::static_pointer_cast<AlertController>(weak.lock());
        if (self && recognizer.state() == GestureRecognizer::State::Ended) {
            self->dimTapped();
        }
    });
    dim_->addGestureRecognizer(tap);
    setView(root);
    rebuild();
}

// The title is bold for a cancel action and red for a destructive one. The tap handler captures
// the index and a weak controller, for the same ownership reason as the dim tap.
std::shared_ptr<Button> AlertController::makeButton(int index, double fontSize) {
    const auto& action = actions_[size_t(index)];
    auto button = kit::make<Button>(ButtonTypeSystem);
    button->setTitle(action->title());
    const bool bold = action->style() == AlertActionStyleCancel;
    button->titleLabel()->setFont(bold ? Font::boldSystem(fontSize) : Font::system(fontSize));
    if (action->style() == AlertActionStyleDestructive) {
        button->setTitleColor(Color(QColor(255, 59, 48)));
    }
    button->setIdentifier(QStringLiteral("alert.action.%1").arg(index));
    std::weak_ptr<ViewController> weak = weak_from_this();
    button->setAction(ControlEventTouchUpInside, [weak, index](Control&) {
        if (const auto self = std::static_pointer_cast<AlertController>(weak.lock())) {
            self->triggerAction(index);
        }
    });
    return button;
}

// Discards both panels with everything in them and builds new ones from the current title, message
// and actions. No frames are set here; the layout request at the end leads to
// viewDidLayoutSubviews(), which does that. The dim view is kept and stays behind, as it was added
// first.
void AlertController::rebuild() {
    View* root = view();
    // The root also holds the panels as subviews, so they must be detached before the members are
    // reset. Both are null on the first build.
    for (auto* old : {panel_.get(), cancelPanel_.get()}) {
        if (old) {
            old->removeFromSuperview();
        }
    }
    buttons_.clear();
    hairlines_.clear();
    titleLabel_.reset();
    messageLabel_.reset();
    cancelPanel_.reset();

    panel_ = kit::make<View>();
    panel_->setBackgroundColor(panelColor());
    panel_->setCornerRadius(PanelRadius);
    panel_->setClipsToBounds(true);
    panel_->setIdentifier(QStringLiteral("alert.panel"));
    root->addSubview(panel_);
    const bool alert = style_ == AlertControllerStyleAlert;
    if (!title_.isEmpty()) {
        titleLabel_ = kit::make<Label>();
        titleLabel_->setText(title_);
        titleLabel_->setFont(alert ? Font::boldSystem(17) : Font::boldSystem(13));
        titleLabel_->setTextColor(alert ? Color::label() : Color::secondaryLabel());
        titleLabel_->setTextAlignment(TextAlignmentCenter);
        titleLabel_->setNumberOfLines(0);
        panel_->addSubview(titleLabel_);
    }
    if (!message_.isEmpty()) {
        messageLabel_ = kit::make<Label>();
        messageLabel_->setText(message_);
        messageLabel_->setFont(Font::system(13));
        messageLabel_->setTextColor(alert ? Color::label() : Color::secondaryLabel());
        messageLabel_->setTextAlignment(TextAlignmentCenter);
        messageLabel_->setNumberOfLines(0);
        panel_->addSubview(messageLabel_);
    }
    for (int index = 0; index < int(actions_.size()); ++index) {
        // Only a sheet sets its cancel action apart. In an alert it stays in the main panel, in
        // the order added.
        const bool cancelRow = !alert && actions_[size_t(index)]->style() == AlertActionStyleCancel;
        auto button = makeButton(index, alert ? 17 : 20);
        if (cancelRow) {
            if (!cancelPanel_) {
                cancelPanel_ = kit::make<View>();
                cancelPanel_->setBackgroundColor(Color::dynamic(QColor(255, 255, 255), QColor(44, 44, 46)));
                cancelPanel_->setCornerRadius(PanelRadius);
                cancelPanel_->setClipsToBounds(true);
                root->addSubview(cancelPanel_);
            }
            cancelPanel_->addSubview(button);
        } else {
            panel_->addSubview(button);
        }
        // Done for both kinds of row, which keeps buttons_[i] matched to actions_[i].
        buttons_.push_back(button);
    }
    root->setNeedsLayout();
}

void AlertController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    const QRectF bounds = view()->bounds();
    dim_->setFrame(bounds);
    if (style_ == AlertControllerStyleAlert) {
        layoutAlert(bounds);
    } else {
        layoutSheet(bounds);
    }
}

// Stacks text and buttons downwards, with y as the running height. With a title 20 high, a message
// 16 high and two buttons, the title is at 20, the message at 44 and the buttons at 80, each 135
// wide. The panel ends up 270 by 124.
void AlertController::layoutAlert(QRectF bounds) {
    const double textWidth = AlertWidth - 2 * AlertPadding;
    double y = AlertTopPadding;
    for (Label* label : {titleLabel_.get(), messageLabel_.get()}) {
        if (!label) {
            continue;
        }
        // The labels have no line limit, so the large height lets the text wrap to as many lines
        // as it needs.
        const double height = label->sizeThatFits(QSizeF(textWidth, 10000)).height();
        label->setFrame(QRectF(AlertPadding, y, textWidth, height));
        y += height + TextGap;
    }
    y += AlertTopPadding - TextGap;
    // Layout can run many times on the same panel; without this, each pass would leave another set
    // of lines behind.
    for (auto& line : hairlines_) {
        line->removeFromSuperview();
    }
    hairlines_.clear();
    // Two buttons sit side by side; more stack.
    const bool sideBySide = buttons_.size() == 2;
    if (!buttons_.empty()) {
        auto top = hairline(*panel_);
        top->setFrame(QRectF(0, y - Hairline, AlertWidth, Hairline));
        hairlines_.push_back(top);
    }
    if (sideBySide) {
        buttons_[0]->setFrame(QRectF(0, y, AlertWidth / 2, AlertButtonHeight));
        buttons_[1]->setFrame(QRectF(AlertWidth / 2, y, AlertWidth / 2, AlertButtonHeight));
        auto middle = hairline(*panel_);
        middle->setFrame(QRectF(AlertWidth / 2 - Hairline / 2, y, Hairline, AlertButtonHeight));
        hairlines_.push_back(middle);
        y += AlertButtonHeight;
    } else {
        for (size_t index = 0; index < buttons_.size(); ++index) {
            // The first row already has the line drawn above the button area.
            if (index > 0) {
                auto line = hairline(*panel_);
                line->setFrame(QRectF(0, y - Hairline, AlertWidth, Hairline));
                hairlines_.push_back(line);
            }
            buttons_[index]->setFrame(QRectF(0, y, AlertWidth, AlertButtonHeight));
            y += AlertButtonHeight;
        }
    }
    panel_->setFrame(QRectF(0, 0, AlertWidth, y));
    panel_->setCenter(bounds.center());
}

// The sheet is capped in width and centred: bounds 375 wide give 359 at x 8, 320 give 304 at x 8,
// and 768 give 359 at x 204.5.
void AlertController::layoutSheet(QRectF bounds) {
    const double width = std::min(bounds.width() - 2 * SheetMargin, SheetMaxWidth);
    const double x = bounds.x() + (bounds.width() - width) / 2;
    const double textWidth = width - 2 * AlertPadding;
    for (auto& line : hairlines_) {
        line->removeFromSuperview();
    }
    hairlines_.clear();

    double y = 0;
    if (titleLabel_ || messageLabel_) {
        y = AlertPadding;
        for (Label* label : {titleLabel_.get(), messageLabel_.get()}) {
            if (!label) {
                continue;
            }
            const double height = label->sizeThatFits(QSizeF(textWidth, 10000)).height();
            label->setFrame(QRectF(AlertPadding, y, textWidth, height));
            y += height + TextGap;
        }
        y += AlertPadding - TextGap;
    }
    Button* cancel = nullptr;
    for (size_t index = 0; index < buttons_.size(); ++index) {
        Button* button = buttons_[index].get();
        // The parent chosen in rebuild() tells the cancel row from the others, so the style need
        // not be tested again.
        if (button->superview() != panel_.get()) {
            cancel = button;
            continue;
        }
        // Without text the first row starts at 0 and needs no line above it.
        if (y > 0) {
            auto line = hairline(*panel_);
            line->setFrame(QRectF(0, y - Hairline, width, Hairline));
            hairlines_.push_back(line);
        }
        button->setFrame(QRectF(0, y, width, SheetRowHeight));
        y += SheetRowHeight;
    }
    // Works upwards from the bottom edge. In bounds 667 high with no inset, bottom is 659, the
    // cancel row starts at 602 and bottom becomes 594. Two rows without text are 114 high, so the
    // main panel starts at 480.
    double bottom = bounds.bottom() - SheetMargin - view()->safeAreaInsets().bottom;
    if (cancelPanel_ && cancel) {
        cancel->setFrame(QRectF(0, 0, width, SheetRowHeight));
        cancelPanel_->setFrame(QRectF(x, bottom - SheetRowHeight, width, SheetRowHeight));
        bottom -= SheetRowHeight + SheetMargin;
    }
    // A sheet holding nothing but a cancel action has no content here, so the empty panel is
    // hidden.
    panel_->setHidden(y <= 0);
    panel_->setFrame(QRectF(x, bottom - y, width, y));
}

// Alerts ignore the tap. With a cancel action, chosen_ must still be false when triggerAction() is
// called, since that method checks and sets it; the flag is set here only when there is no handler
// to run.
void AlertController::dimTapped() {
    if (style_ != AlertControllerStyleActionSheet || chosen_) {
        return;
    }
    const auto cancel = std::find_if(actions_.begin(), actions_.end(), [](const std::shared_ptr<AlertAction>& action) {
        return action->style() == AlertActionStyleCancel;
    });
    if (cancel != actions_.end()) {
        triggerAction(int(cancel - actions_.begin()));
        return;
    }
    chosen_ = true;
    dismissViewController(true);
}

// The flag is set before dismissal starts, so further taps during the fade do nothing. The
// completion holds the action itself rather than the controller, so the handler can run even if
// the controller has been released.
void AlertController::triggerAction(int index) {
    if (chosen_ || index < 0 || size_t(index) >= actions_.size()) {
        return;
    }
    chosen_ = true;
    auto action = actions_[size_t(index)];
    dismissViewController(true, [action] { action->perform(); });
}

} // namespace orv::platform::kit
