#pragma once

#include "model/ORVMessageAction.h"
#include "platform/kit/Font.h"
#include "platform/kit/TextViewDelegate.h"
#include "ui/conversation/ORVMVMessageCell.h"

#include <QList>

#include <memory>
#include <vector>

class ORVActionButton;
class ORVTextViewVendingMachine;

namespace orv::platform::kit {
class Label;
class TextView;
}

//! A text message: the text in a read-only text view inside the bubble and, below it in the
//! same bubble, one full-width button per action, unless the message carries quick replies or a
//! location request. Taps on links and buttons go to the delegate. Buttons are made as needed
//! and kept for later messages (hidden when not used). Main thread only.
class ORVMVTextMessageCell : public ORVMVMessageCell, public orv::platform::kit::TextViewDelegate {
public:
    inline static const QString ReuseIdentifier = QStringLiteral("textCell");

    static constexpr double TextInsetX = 10;
    static constexpr double TextInsetY = 9;
    static constexpr double MinimumButtonContentWidth = 130;
    static constexpr double FirstButtonGap = 13;
    static constexpr double ButtonGap = 7;
    static constexpr double ButtonTitleInsetX = 28;
    static constexpr double ButtonTitleInsetY = 8;
    static constexpr double MinimumButtonHeight = 40;

    ORVMVTextMessageCell(QString reuseIdentifier, std::shared_ptr<ORVTextViewVendingMachine> vendingMachine);
    ~ORVMVTextMessageCell() override;
    void setup() override;

    const std::shared_ptr<ORVTextViewVendingMachine>& vendingMachine() const { return vendingMachine_; }
    orv::platform::kit::TextView* textView() const { return textView_.get(); }
    const std::vector<std::shared_ptr<ORVActionButton>>& actionButtons() const { return actionButtons_; }

    //! Text, buttons and bubble at the widest messageMaxWidth allows.
    void layoutContent() override;
    //! The same at exactly a width (the photo cell's thumbnail width).
    void layoutContentWithFixedWidth(double width);
    void layoutContentWithFixedWidth(bool fixed, double width);
    //! Places the buttons below a text frame and sizes the bubble around both.
    void layoutBubbleWithFixedWidth(bool fixed, QRectF textFrame);
    //! Moves the text and every button (hidden ones too) down by a frame's height.
    void adjustContentBelowFrame(const QRectF& frame);
    //! A new button, added to the container and kept.
    std::shared_ptr<ORVActionButton> newButton();
    void actionButtonTapped(ORVActionButton& button);

    //! Links of the allowed schemes only: the delegate takes them when it answers, else they open
    //! outside the application. Any other scheme does nothing.
    bool shouldInteractWithUrl(orv::platform::kit::TextView& textView, const QUrl& url,
        orv::platform::kit::TextRange range) override;

    static bool isReplyAction(const ORVMessageActionPtr& action);
    static bool isLocationRequestAction(const ORVMessageActionPtr& action);
    bool hasReplyActions() const;
    bool hasLocationRequestAction() const;

    //! The height the buttons add to a row laid out at a width (0 without buttons).
    static double extraHeightForMessage(const ORVMVMessage* message, double width);
    //! The label every text cell measures button titles with.
    static orv::platform::kit::Label& measurementLabelView();
    //! A buy action that has been paid.
    static bool isPurchasedAction(const ORVMessageActionPtr& action);
    //! "Payment Completed" for a purchased action, else its text.
    static QString textForAction(const ORVMessageActionPtr& action);
    static orv::platform::kit::Font fontForAction(const ORVMessageActionPtr& action);

private:
    static bool showsButtons(const QList<ORVMessageActionPtr>& actions);
    static double buttonHeight(const ORVMessageActionPtr& action, double titleWidth, double* measuredWidth = nullptr);
    void styleButton(ORVActionButton& button, const ORVMessageActionPtr& action) const;

    std::shared_ptr<ORVTextViewVendingMachine> vendingMachine_;
    std::shared_ptr<orv::platform::kit::TextView> textView_;
    std::vector<std::shared_ptr<ORVActionButton>> actionButtons_;
};
