#pragma once

#include "platform/kit/TableViewCell.h"

#include <QString>

#include <memory>

namespace orv::platform::kit {
class ImageView;
class Label;
} // namespace orv::platform::kit

class ORVConversationViewModel;
class ORVImageLoader;

//! The row of a conversation in the list: a round 40-point avatar, the title beside the
//! relative time (the time is never shortened, the title gives way), up to two lines of the
//! last message, and the unread badge, which also turns the preview semibold. At least 76
//! points tall. Laid out by frames. Main thread only.
class ORVConversationListTableViewCell : public orv::platform::kit::TableViewCell {
public:
    static constexpr double MinimumHeight = 76;
    static constexpr double HorizontalInset = 16;
    static constexpr double AvatarSide = 40;
    static constexpr double AvatarSpacing = 16;
    static constexpr double TitleSpacing = 6;
    static constexpr double RowSpacing = 4;
    static constexpr double BadgeSpacing = 12;
    static constexpr double BadgeHeight = 16;
    static constexpr double BadgeMinimumWidth = 16;
    static constexpr double BadgeTextPadding = 8;
    static constexpr double PreviewLineSpacing = 5;

    //! "ORVConversationListTableViewCell".
    static QString cellIdentifier();

    ORVConversationListTableViewCell();
    void setup() override;

    //! Shows the row: its texts, its avatar (the placeholder until the real one comes), its
    //! badge, and its minute timer, which keeps the time current while the row is shown.
    void configureWithConversationViewModel(const std::shared_ptr<ORVConversationViewModel>& viewModel);
    //! The "defaultAvatar" placeholder, then the row's avatar through the cell's loader.
    void loadAvatar();

    //! Drops the previous row's pending avatar, stops its timer, and clears its badge and preview.
    void prepareForReuse() override;
    void setSelected(bool selected, bool animated) override;
    void layoutSubviews() override;

    std::shared_ptr<ORVConversationViewModel> viewModel() const { return viewModel_; }
    orv::platform::kit::ImageView* avatarImageView() const { return avatarImageView_.get(); }
    orv::platform::kit::Label* displayNameLabel() const { return displayNameLabel_.get(); }
    orv::platform::kit::Label* timeUpdatedLabel() const { return timeUpdatedLabel_.get(); }
    orv::platform::kit::Label* lastMessageLabel() const { return lastMessageLabel_.get(); }
    orv::platform::kit::View* badgeView() const { return badgeView_.get(); }
    orv::platform::kit::Label* badgeLabel() const { return badgeLabel_.get(); }
    double badgeWidth() const { return badgeWidth_; }

private:
    std::shared_ptr<orv::platform::kit::ImageView> avatarImageView_;
    std::shared_ptr<orv::platform::kit::Label> displayNameLabel_;
    std::shared_ptr<orv::platform::kit::Label> timeUpdatedLabel_;
    std::shared_ptr<orv::platform::kit::Label> lastMessageLabel_;
    std::shared_ptr<orv::platform::kit::View> badgeView_;
    std::shared_ptr<orv::platform::kit::Label> badgeLabel_;
    double badgeWidth_ = BadgeMinimumWidth;
    std::shared_ptr<ORVConversationViewModel> viewModel_;
    std::shared_ptr<ORVImageLoader> imageLoader_;
};
