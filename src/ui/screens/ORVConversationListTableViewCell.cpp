#include "ui/screens/ORVConversationListTableViewCell.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVLookHelpers.h"
#include "platform/kit/AttributedString.h"
#include "platform/kit/Font.h"
#include "platform/kit/Image.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "ui/screens/ORVConversationViewModel.h"

#include <algorithm>

using orv::platform::kit::AttributedString;
using orv::platform::kit::Font;
using orv::platform::kit::Image;
using orv::platform::kit::ImageView;
using orv::platform::kit::Label;
using orv::platform::kit::View;
using orv::platform::kit::make;

namespace {

// Made when asked: the system family is settled only once the application runs.
Font previewFont(bool unread) {
    return Font::system(13, unread ? Font::Semibold : Font::Regular);
}

} // namespace

QString ORVConversationListTableViewCell::cellIdentifier() {
    return QStringLiteral("ORVConversationListTableViewCell");
}

ORVConversationListTableViewCell::ORVConversationListTableViewCell() : TableViewCell(cellIdentifier()) {}

void ORVConversationListTableViewCell::setup() {
    TableViewCell::setup();
    displayNameLabel_ = make<Label>();
    displayNameLabel_->setTextColor(ORVLabelColor());
    displayNameLabel_->setFont(Font::system(15, Font::Semibold));
    displayNameLabel_->setNumberOfLines(1);

    timeUpdatedLabel_ = make<Label>();
    timeUpdatedLabel_->setFont(Font::system(12));
    timeUpdatedLabel_->setNumberOfLines(1);
    timeUpdatedLabel_->setTextColor(ORVSecondaryLabelColor());

    lastMessageLabel_ = make<Label>();
    lastMessageLabel_->setFont(previewFont(false));
    lastMessageLabel_->setTextColor(ORVLabelColor());
    lastMessageLabel_->setNumberOfLines(2);
    lastMessageLabel_->setLineBreakMode(orv::platform::kit::LineBreakByWordWrapping);

    avatarImageView_ = make<ImageView>();
    avatarImageView_->setCornerRadius(AvatarSide / 2);
    avatarImageView_->setClipsToBounds(true);

    badgeView_ = make<View>();
    badgeView_->setBackgroundColor(ORVConversationAccentColor());
    badgeView_->setCornerRadius(BadgeHeight / 2);
    badgeView_->setClipsToBounds(true);
    badgeView_->setHidden(true);

    badgeLabel_ = make<Label>();
    badgeLabel_->setFont(Font::system(12, Font::Semibold));
    badgeLabel_->setTextColor(ORVUserMessageTextColor());
    badgeLabel_->setTextAlignment(orv::platform::kit::TextAlignmentCenter);
    badgeLabel_->setNumberOfLines(1);
    badgeView_->addSubview(badgeLabel_);

    for (const auto& view : std::initializer_list<std::shared_ptr<View>>{
             avatarImageView_, displayNameLabel_, timeUpdatedLabel_, lastMessageLabel_, badgeView_}) {
        contentView()->addSubview(view);
    }
}

void ORVConversationListTableViewCell::configureWithConversationViewModel(
    const std::shared_ptr<ORVConversationViewModel>& viewModel) {
    viewModel_ = viewModel;
    imageLoader_ = viewModel ? viewModel->imageLoader() : nullptr;
    if (!viewModel) {
        return;
    }
    // Both blocks act only while this cell still shows that same row.
    const std::weak_ptr<ORVConversationViewModel> weakRow = viewModel;
    const auto weakCell = std::weak_ptr<ORVConversationListTableViewCell>(
        std::static_pointer_cast<ORVConversationListTableViewCell>(shared_from_this()));
    viewModel->setAvatarChangedBlock([weakRow, weakCell](const QImage& avatar) {
        const auto row = weakRow.lock();
        const auto cell = weakCell.lock();
        if (row && cell && cell->viewModel_ == row) {
            cell->avatarImageView_->setImage(Image(avatar));
        }
    });
    viewModel->setFormattedLastUpdatedChangedBlock([weakRow, weakCell] {
        const auto row = weakRow.lock();
        const auto cell = weakCell.lock();
        if (row && cell && cell->viewModel_ == row) {
            cell->timeUpdatedLabel_->setText(row->formattedLastUpdated());
            cell->setNeedsLayout();
        }
    });

    displayNameLabel_->setText(viewModel->displayName());
    timeUpdatedLabel_->setText(viewModel->formattedLastUpdated());
    loadAvatar();

    // Unread previews are bold.
    const bool unread = viewModel->unreadCount() != 0;
    lastMessageLabel_->setFont(previewFont(unread));
    if (!viewModel->lastMessage().isEmpty()) {
        orv::platform::kit::ParagraphStyle style;
        style.lineSpacing = PreviewLineSpacing;
        orv::platform::kit::TextAttributes attributes;
        attributes.paragraphStyle = style;
        lastMessageLabel_->setAttributedText(AttributedString(viewModel->lastMessage(), attributes));
        lastMessageLabel_->setLineBreakMode(orv::platform::kit::LineBreakByTruncatingTail);
    } else {
        // An empty preview shows nothing rather than the previous row's text.
        lastMessageLabel_->setText(QString());
    }

    if (unread) {
        badgeLabel_->setText(viewModel->formattedUnreadCount());
        badgeView_->setHidden(false);
        badgeLabel_->sizeToFit();
        badgeWidth_ = std::max(badgeLabel_->frame().width() + BadgeTextPadding, BadgeMinimumWidth);
    }
    viewModel->startTemporalUpdates();
    setNeedsLayout();
}

void ORVConversationListTableViewCell::loadAvatar() {
    if (!viewModel_) {
        return;
    }
    // The placeholder also replaces the avatar of the row this cell showed before.
    avatarImageView_->setImage(Image(OrvMessagingSdk::getImageFromResourceBundle(QStringLiteral("defaultAvatar"))));
    if (imageLoader_) {
        viewModel_->loadAvatarWithImageLoader(imageLoader_);
    }
}

void ORVConversationListTableViewCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    if (viewModel_ && imageLoader_ && !viewModel_->avatarURLString().isEmpty()) {
        imageLoader_->cancelRequestForURL(viewModel_->avatarURLString());
    }
    badgeView_->setHidden(true);
    if (viewModel_) {
        viewModel_->stopTemporalUpdates();
    }
    lastMessageLabel_->setFont(previewFont(false));
    lastMessageLabel_->setText(QString());
}

void ORVConversationListTableViewCell::setSelected(bool selected, bool animated) {
    TableViewCell::setSelected(selected, animated);
    badgeView_->setBackgroundColor(ORVConversationAccentColor());
}

void ORVConversationListTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const QRectF content = contentView()->bounds();
    const double left = HorizontalInset;
    const double right = content.width() - HorizontalInset;

    avatarImageView_->setFrame(QRectF(left, content.center().y() - AvatarSide / 2, AvatarSide, AvatarSide));

    const double textLeft = left + AvatarSide + AvatarSpacing;
    const double textWidth = std::max(0.0, right - textLeft);

    // The title row: the time keeps its whole width, the title takes what is left.
    const QSizeF timeSize = timeUpdatedLabel_->sizeThatFits(QSizeF(textWidth, 1e6));
    const double timeWidth = std::min(timeSize.width(), textWidth);
    const double titleRoom = std::max(0.0, textWidth - (timeWidth > 0 ? timeWidth + TitleSpacing : 0));
    const QSizeF titleSize = displayNameLabel_->sizeThatFits(QSizeF(titleRoom, 1e6));
    const double titleWidth = std::min(titleSize.width(), titleRoom);
    const double titleRowHeight = std::max(titleSize.height(), timeSize.height());

    // The bottom row: the preview beside the badge, both at its top.
    const bool badgeShown = !badgeView_->isHidden();
    const double previewWidth = std::max(0.0, textWidth - (badgeShown ? badgeWidth_ + BadgeSpacing : 0));
    const QSizeF previewSize = lastMessageLabel_->sizeThatFits(QSizeF(previewWidth, 1e6));
    const double bottomHeight = std::max(previewSize.height(), badgeShown ? BadgeHeight : 0.0);

    const double stackHeight = titleRowHeight + RowSpacing + bottomHeight;
    const double top = content.center().y() - stackHeight / 2;
    displayNameLabel_->setFrame(
        QRectF(textLeft, top + (titleRowHeight - titleSize.height()) / 2, titleWidth, titleSize.height()));
    timeUpdatedLabel_->setFrame(QRectF(textLeft + titleWidth + (titleWidth > 0 ? TitleSpacing : 0),
                                       top + (titleRowHeight - timeSize.height()) / 2, timeWidth, timeSize.height()));
    const double bottomTop = top + titleRowHeight + RowSpacing;
    lastMessageLabel_->setFrame(QRectF(textLeft, bottomTop, previewWidth, previewSize.height()));
    if (badgeShown) {
        badgeView_->setFrame(QRectF(textLeft + previewWidth + BadgeSpacing, bottomTop, badgeWidth_, BadgeHeight));
        const QSizeF labelSize = badgeLabel_->frame().size();
        badgeLabel_->setFrame(QRectF((badgeWidth_ - labelSize.width()) / 2, (BadgeHeight - labelSize.height()) / 2,
                                     labelSize.width(), labelSize.height()));
    }
}
