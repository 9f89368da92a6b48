#pragma once

#include "model/ORVMessageAction.h"
#include "platform/kit/Color.h"
#include "platform/kit/Font.h"
#include "platform/kit/View.h"

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class ORVActionButton;
class ORVMessageItemView;
class ORVRoundedRectView;

namespace orv::platform::kit {
class ActivityIndicatorView;
class ImageView;
class Label;
class TextView;
}

//! What one card shows and how: content, geometry and style. Plain values; the carousel cell
//! fills one per card.
struct ORVMessageItemViewModel {
    QString text;
    QString itemDescription;
    QList<ORVMessageActionPtr> actions;
    QString mediaUrl;
    qint64 flatCorners = 1;
    QSizeF imageViewSize;
    double messageMaxWidth = 0;
    //! Outer size to stretch to; 0 means natural.
    double preferredContentWidth = 0;
    double preferredContentHeight = 0;

    orv::platform::kit::Color accentColor = orv::platform::kit::Color::clear();
    orv::platform::kit::Color actionsSeparatorColor;
    orv::platform::kit::Font actionButtonFont = orv::platform::kit::Font::boldSystem(17);
    orv::platform::kit::Color actionButtonBackgroundColor = orv::platform::kit::Color::clear();
    orv::platform::kit::Color actionButtonEnabledColor = orv::platform::kit::Color::clear();
    orv::platform::kit::Color actionButtonHighlightedColor;
    orv::platform::kit::Color actionButtonDisabledColor;
    double actionsContainerTopPadding = 15;
    double actionsButtonHeight = 45;
    double actionButtonSeparatorHeight = 1;
    double actionButtonSeparatorPadding = 11;
    QString actionButtonDisabledText;
    orv::platform::kit::Color backgroundColor;
    orv::platform::kit::Color titleTextColor;
    orv::platform::kit::Color descriptionTextColor;
    double titleFontSize = 17;
    double descriptionFontSize = 14;
    double textLineSpacing = 1.05;
    double borderWith = 1;
    double borderArea = 2;
};

class ORVMessageItemViewDelegate {
public:
    virtual ~ORVMessageItemViewDelegate() = default;
    virtual void messageItemViewDidSelectAction(ORVMessageItemView&, const ORVMessageActionPtr& action) = 0;
    //! The loaded image was tapped and the card has no default action.
    virtual void messageItemViewDidTapImage(ORVMessageItemView&, const QImage& image) = 0;
};

//! One card of a carousel: an outline, a face with an image area, a title, a description and a
//! column of action buttons under hairlines. setContent lays it out at its natural size, or
//! stretched to a preferred size with the spare height above the actions; its own frame is
//! then the card's outer rectangle at the origin. Service texts are plain text. Main thread only.
class ORVMessageItemView : public orv::platform::kit::View {
public:
    void setup() override;

    std::weak_ptr<ORVMessageItemViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ORVMessageItemViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<const ORVMessageItemViewModel>& viewModel() const { return viewModel_; }

    orv::platform::kit::ImageView* imageView() const { return imageView_.get(); }
    ORVRoundedRectView* containerView() const { return containerView_.get(); }
    ORVRoundedRectView* borderView() const { return borderView_.get(); }
    orv::platform::kit::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    orv::platform::kit::View* dimOverlay() const { return dimOverlay_.get(); }
    orv::platform::kit::Label* failureLabel() const { return failureLabel_.get(); }
    orv::platform::kit::TextView* titleLabelView() const { return titleLabelView_.get(); }
    orv::platform::kit::TextView* descriptionLabelView() const { return descriptionLabelView_.get(); }
    orv::platform::kit::View* actionsContainer() const { return actionsContainer_.get(); }

    void setContent(std::shared_ptr<const ORVMessageItemViewModel> viewModel);
    //! The image of the view model's address, from the cache or downloaded; a late answer for
    //! an earlier view model is dropped.
    void loadImage();
    void handleImageTap();
    void handleTextTap();
    //! Runs the first default action when it is enabled and not processing; whether there is one.
    bool handleDefaultAction();
    void actionSelected(const ORVMessageActionPtr& action);

    //! Trimmed of white space, line breaks kept.
    static QString trimmedStringForString(const QString& string);
    double contentWidth() const;

private:
    void setUpImageView();
    void setUpTextView(orv::platform::kit::TextView& view, const QString& text, const orv::platform::kit::Color& color,
        const orv::platform::kit::Font& font, double top);
    void setUpActions();
    void setUpContainerView();
    void maskImageView();
    std::shared_ptr<ORVActionButton> newButton();

    std::weak_ptr<ORVMessageItemViewDelegate> delegate_;
    std::shared_ptr<const ORVMessageItemViewModel> viewModel_;
    std::shared_ptr<orv::platform::kit::ImageView> imageView_;
    std::shared_ptr<ORVRoundedRectView> containerView_;
    std::shared_ptr<ORVRoundedRectView> borderView_;
    std::shared_ptr<orv::platform::kit::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<orv::platform::kit::View> dimOverlay_;
    std::shared_ptr<orv::platform::kit::Label> failureLabel_;
    std::shared_ptr<orv::platform::kit::TextView> titleLabelView_;
    std::shared_ptr<orv::platform::kit::TextView> descriptionLabelView_;
    std::shared_ptr<orv::platform::kit::View> actionsContainer_;
};
