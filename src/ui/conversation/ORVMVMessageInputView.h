#pragma once

#include "ui/conversation/ORVViewAboveKeyboard.h"

#include "platform/kit/GestureRecognizer.h"
#include "platform/kit/TextViewDelegate.h"

#include <QRectF>

#include <memory>

namespace orv::platform::kit {
class Button;
class TableView;
class TapGestureRecognizer;
}

class ORVMVMessageInputViewDelegate;
class ORVMVMessagingDelegate;
class ORVMVMessagingViewController;
class ORVMVPlaceholderedTextView;

//! The composer bar at the bottom of a messaging view: a text view with a placeholder that
//! grows with its text from 45 to 125 points (75 on a phone in landscape), a Send button, an
//! optional media button and a hairline on top. It rides on the keyboard, refuses user edits
//! that would make the text longer than maxMessageLength UTF-16 code units, and keeps the
//! message table's bottom insets in step with its top edge. Main thread only.
class ORVMVMessageInputView : public ORVViewAboveKeyboard,
                              public orv::platform::kit::TextViewDelegate,
                              public orv::platform::kit::GestureRecognizerDelegate {
public:
    //! Made with kit::make; setup() builds it with the view controller's accent colour.
    ORVMVMessageInputView(QRectF frame, std::weak_ptr<ORVMVMessagingViewController> viewController,
        std::weak_ptr<ORVMVMessagingDelegate> delegate);
    ~ORVMVMessageInputView() override;

    static std::shared_ptr<ORVMVMessageInputView> initWithFrame(QRectF frame,
        std::weak_ptr<ORVMVMessagingViewController> viewController, std::weak_ptr<ORVMVMessagingDelegate> delegate);

    void setup() override;

    std::shared_ptr<ORVMVMessagingViewController> viewController() const { return viewController_.lock(); }
    void setInputDelegate(std::weak_ptr<ORVMVMessageInputViewDelegate> delegate) { inputDelegate_ = std::move(delegate); }
    void setTableView(std::weak_ptr<orv::platform::kit::TableView> tableView) { tableView_ = std::move(tableView); }

    ORVMVPlaceholderedTextView* textView() const { return textView_.get(); }
    orv::platform::kit::Button* sendButton() const { return sendButton_.get(); }
    //! Null when the delegate refused it.
    orv::platform::kit::Button* mediaButton() const { return mediaButton_.get(); }
    orv::platform::kit::View* separatorView() const { return separatorView_.get(); }

    bool displayed() const { return displayed_; }
    //! Hiding gives up the keyboard; either way the bar re-lays itself out at once.
    void setDisplayed(bool displayed);

    int maxMessageLength() const { return maxMessageLength_; }
    void setMaxMessageLength(int length) { maxMessageLength_ = length; }
    double textInitialHeight() const { return textInitialHeight_; }
    double textTopMargin() const { return textTopMargin_; }
    double textBottomMargin() const { return textBottomMargin_; }
    double textleftMargin() const { return textleftMargin_; }
    double textRightMargin() const { return textRightMargin_; }
    //! 75 on a phone in landscape, else 125.
    double textMaxHeight() const;
    bool scrollTextViewToCaret() const { return scrollTextViewToCaret_; }

    //! Scrolls the message table to its last row with the keyboard's animation.
    void scrollToBottom();
    void reframe(double keyboardHeight) override;
    //! Always 0: the kit has no tab bars.
    double tabBarHeight() const { return 0; }

    void sendTapped();
    void mediaTapped();
    void handleTap();
    //! The Send button's pop: scaled to 1.15, then sprung back.
    void shakeSendButton();

    // The text view's delegate.
    bool shouldChangeText(orv::platform::kit::TextView& textView, orv::platform::kit::TextRange range,
        const QString& replacement) override;
    void didChange(orv::platform::kit::TextView& textView) override;
    void didBeginEditing(orv::platform::kit::TextView& textView) override;
    void didEndEditing(orv::platform::kit::TextView& textView) override;

    //! The bar's tap leaves touches on its buttons to the buttons, as a control's own action
    //! takes precedence over a tap recogniser above it.
    bool shouldReceiveTouch(orv::platform::kit::GestureRecognizer& recognizer,
        const orv::platform::kit::Touch& touch) override;

private:
    void setupInitialData();
    void setupWithColor(const orv::platform::kit::Color& color);
    //! The text view's height for its text at a width, between the limits.
    double textHeightForWidth(double width) const;

    std::weak_ptr<ORVMVMessagingViewController> viewController_;
    std::weak_ptr<ORVMVMessagingDelegate> delegate_;
    std::weak_ptr<ORVMVMessageInputViewDelegate> inputDelegate_;
    std::weak_ptr<orv::platform::kit::TableView> tableView_;
    std::shared_ptr<ORVMVPlaceholderedTextView> textView_;
    std::shared_ptr<orv::platform::kit::Button> sendButton_;
    std::shared_ptr<orv::platform::kit::Button> mediaButton_;
    std::shared_ptr<orv::platform::kit::View> separatorView_;
    std::shared_ptr<orv::platform::kit::TapGestureRecognizer> tapGesture_;
    bool displayed_ = true;
    bool scrollTextViewToCaret_ = false;
    int maxMessageLength_ = 10000;
    double textInitialHeight_ = 45;
    double textTopMargin_ = 7.5;
    double textBottomMargin_ = 7.5;
    double textleftMargin_ = 4;
    double textRightMargin_ = -15;
};
