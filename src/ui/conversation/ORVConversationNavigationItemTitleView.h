#pragma once

#include "platform/kit/Image.h"
#include "platform/kit/TextAttributes.h"
#include "platform/kit/View.h"

#include <QString>

#include <memory>
#include <optional>

namespace orv::platform::kit {
class ImageView;
class Label;
class StackView;
} // namespace orv::platform::kit

//! Whom the user talks to, for the navigation bar: a circular avatar at the left edge, 10 points
//! of space, then a bold title over a smaller subtitle, the pair centred with the avatar and
//! reaching to the trailing edge. Main thread.
class ORVConversationNavigationItemTitleView : public orv::platform::kit::View {
public:
    static constexpr double InitialAvatarSize = 40;
    static constexpr double AvatarSpacing = 10;

    //! The attributes apply to both texts; without a foreground colour the title is extra dark
    //! gray and the subtitle dark gray.
    static std::shared_ptr<ORVConversationNavigationItemTitleView> initWithTitleTextAttributes(
        std::optional<orv::platform::kit::TextAttributes> attributes);

    void setup() override;

    //! Null texts show as empty; the avatar becomes the given image.
    void configWithTitle(const QString& title, const QString& subtitle, const orv::platform::kit::Image& avatar);
    //! A null image clears it.
    void updateAvatar(const orv::platform::kit::Image& image);
    //! The avatar becomes size × size with a corner radius of size / 2, rounded down.
    void adjustAvatarSizeToSize(unsigned size);

    orv::platform::kit::Label* titleLabel() const { return titleLabel_.get(); }
    orv::platform::kit::Label* descriptionLabel() const { return descriptionLabel_.get(); }
    orv::platform::kit::ImageView* avatarImageView() const { return avatarImageView_.get(); }
    const std::optional<orv::platform::kit::TextAttributes>& titleTextAtributtes() const { return titleTextAtributtes_; }
    void setTitleTextAtributtes(std::optional<orv::platform::kit::TextAttributes> attributes) {
        titleTextAtributtes_ = std::move(attributes);
    }
    double avatarWidth() const { return avatarWidth_; }
    double avatarHeight() const { return avatarHeight_; }

    //! The avatar, the spacing and the texts' natural width; the taller of avatar and texts.
    QSizeF sizeThatFits(QSizeF size) const override;
    void layoutSubviews() override;

private:
    std::shared_ptr<orv::platform::kit::Label> titleLabel_;
    std::shared_ptr<orv::platform::kit::Label> descriptionLabel_;
    std::shared_ptr<orv::platform::kit::ImageView> avatarImageView_;
    std::shared_ptr<orv::platform::kit::StackView> stackView_;
    std::optional<orv::platform::kit::TextAttributes> titleTextAtributtes_;
    double avatarWidth_ = InitialAvatarSize;
    double avatarHeight_ = InitialAvatarSize;
};
