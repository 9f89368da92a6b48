#pragma once

#include "platform/kit/View.h"
#include "ui/conversation/ORVErrorMessageOverlayDelegate.h"

#include <memory>

namespace orv::platform::kit {
class Button;
class Label;
}

//! The dark banner under a screen's navigation bar: a short white message of at most two lines
//! and, optionally, one action button 15 points inside its trailing edge. Main thread.
//!
//! Two uses. Made with make<>() it is placed by its owner: it starts visible, sizeToFit() gives
//! it its height, and the owner drives its alpha and label itself. Made with initWithConstraints()
//! it starts hidden at alpha 0, its label fills it (sizeThatFits() gives the height, at least 30),
//! and it is shown and hidden only through showWithText() and hideAnimated(), which tell the
//! delegate.
class ORVErrorMessageOverlay : public orv::platform::kit::View {
public:
    static constexpr double MinimumLabelHeight = 30;
    static constexpr double ButtonTrailingInset = 15;
    static constexpr double FadeDuration = 0.3;
    static constexpr double BlinkDuration = 0.6;

    static std::shared_ptr<ORVErrorMessageOverlay> initWithConstraints();
    void setup() override;

    orv::platform::kit::Label* textLabel() const { return textLabel_.get(); }
    //! The current action button while it is shown.
    std::shared_ptr<orv::platform::kit::Button> actionButton() const { return actionButton_.lock(); }
    void setDelegate(std::weak_ptr<ORVErrorMessageOverlayDelegate> delegate) { delegate_ = std::move(delegate); }

    //! Sets the text and replaces the button (none removes the old one). A hidden banner appears
    //! (fading in when animated, the delegate told after); a visible one blinks when animated and
    //! does not tell the delegate; one fading out stays (the delegate never heard it hid).
    void showWithText(const QString& text, std::shared_ptr<orv::platform::kit::Button> button, bool animated);
    //! Nothing for a hidden banner; otherwise fades out when animated, then hides and tells the
    //! delegate, once however often it is asked during the fade.
    void hideAnimated(bool animated);

    //! Keeps the origin and width and takes the label's height for that width, at least 30.
    void sizeToFit();
    QSizeF sizeThatFits(QSizeF size) const override;
    void layoutSubviews() override;

private:
    double labelHeightForWidth(double width) const;
    void notifyDelegate(bool isHidden, bool animated);

    bool labelFillsBounds_ = false;
    //! The fade-out under way, 0 for none: only that one hides the banner when it ends.
    quint64 hideInProgress_ = 0;
    quint64 lastHide_ = 0;
    std::shared_ptr<orv::platform::kit::Label> textLabel_;
    std::weak_ptr<orv::platform::kit::Button> actionButton_;
    std::weak_ptr<ORVErrorMessageOverlayDelegate> delegate_;
};
