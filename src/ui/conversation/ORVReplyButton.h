#pragma once

#include "model/ORVMessageAction.h"
#include "platform/kit/Button.h"
#include "platform/kit/Color.h"

#include <memory>

namespace orv::platform::kit {
class ImageView;
}

//! One quick reply: a 40-point pill for one reply or location-request action, titled with the
//! action's text. It fills with a faint shade of its colour and, while pressed, with the colour
//! itself under a white title. A location request shows the location icon at its left edge,
//! another reply the image of its icon URL when it has one. Main thread.
class ORVReplyButton : public orv::platform::kit::Button {
public:
    static constexpr double Height = 40;
    static constexpr double CornerRadius = 9;
    static constexpr double BorderWidth = 1;
    static constexpr double MinimumWidth = 60;
    static constexpr double TitleAllowance = 14;
    static constexpr double IconInset = 36;

    //! A button sized to its title: max(60, title + 14) wide (plus 36 with an icon); one wider
    //! than the maximum width becomes the maximum width less 14, never below zero.
    static std::shared_ptr<ORVReplyButton> replyButtonWithAction(
        ORVMessageActionPtr action, const orv::platform::kit::Color& color, double maxWidth);

    const ORVMessageActionPtr& action() const { return action_; }
    orv::platform::kit::Color baseColor() const { return baseColor_; }
    orv::platform::kit::Color saturatedColor() const { return saturatedColor_; }
    //! Null when the button has no icon.
    orv::platform::kit::ImageView* iconImageView() const { return iconImageView_.get(); }

    void setHighlighted(bool highlighted) override;

private:
    bool isLocationRequest() const;
    void addIcon();

    ORVMessageActionPtr action_;
    orv::platform::kit::Color baseColor_;
    orv::platform::kit::Color saturatedColor_;
    std::shared_ptr<orv::platform::kit::ImageView> iconImageView_;
};
