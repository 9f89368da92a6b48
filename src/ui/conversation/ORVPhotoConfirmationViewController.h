#pragma once

#include "platform/kit/ViewController.h"

#include <QImage>
#include <QString>

#include <memory>

namespace orv::platform::kit {
class Button;
class EffectView;
class ImageView;
class Label;
class View;
}

//! Hears the photo the user confirmed.
class ORVPhotoConfirmationDelegate {
public:
    virtual ~ORVPhotoConfirmationDelegate() = default;
    virtual void userDidConfirmPhoto(const QImage& image) = 0;
};

//! The popup that shows a picked photo before it is sent: a 300 x 300 rounded, blurred panel
//! centred over the dimmed screen beneath (present it with the custom style), a title, the photo,
//! and Cancel and Send along the bottom. Send gives the photo to the delegate before the
//! dismissal starts; Cancel only dismisses. Touches on the dim area do nothing. Main thread only.
class ORVPhotoConfirmationViewController : public orv::platform::kit::ViewController {
public:
    static constexpr double PanelSize = 300;
    static constexpr double TitleHeight = 44;
    static constexpr double ButtonHeight = 44;

    ORVPhotoConfirmationViewController(QImage image, QString title);
    static std::shared_ptr<ORVPhotoConfirmationViewController> initWithImage(const QImage& image, const QString& title);

    std::shared_ptr<ORVPhotoConfirmationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ORVPhotoConfirmationDelegate> delegate) { delegate_ = std::move(delegate); }
    const QImage& image() const { return image_; }
    const QString& titleText() const { return titleText_; }

    orv::platform::kit::View* containerView() const { return containerView_.get(); }
    orv::platform::kit::EffectView* blurEffectView() const { return blurEffectView_.get(); }
    orv::platform::kit::Label* titleLabel() const { return titleLabel_.get(); }
    orv::platform::kit::ImageView* imageView() const { return imageView_.get(); }
    orv::platform::kit::Button* okButton() const { return okButton_.get(); }
    orv::platform::kit::Button* cancelButton() const { return cancelButton_.get(); }
    orv::platform::kit::View* buttonsHorizontalSeparatorView() const { return horizontalSeparator_.get(); }
    orv::platform::kit::View* buttonsVerticalSeparatorView() const { return verticalSeparator_.get(); }

    //! Send: the delegate gets the photo, then the popup closes.
    void confirm();
    //! Dismisses the popup, animated.
    void close();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void reframeView();

private:
    void setUpContainer();
    void setUpButtons();
    void setUpTitle();
    void setUpImageView();
    void setUpSeparators();
    void reframeContainer();
    void reframeTitle();
    void reframeImage();
    void reframeButtons();

    std::weak_ptr<ORVPhotoConfirmationDelegate> delegate_;
    QImage image_;
    QString titleText_;
    bool closing_ = false;

    std::shared_ptr<orv::platform::kit::View> containerView_;
    std::shared_ptr<orv::platform::kit::EffectView> blurEffectView_;
    std::shared_ptr<orv::platform::kit::Label> titleLabel_;
    std::shared_ptr<orv::platform::kit::ImageView> imageView_;
    std::shared_ptr<orv::platform::kit::Button> okButton_;
    std::shared_ptr<orv::platform::kit::Button> cancelButton_;
    std::shared_ptr<orv::platform::kit::View> horizontalSeparator_;
    std::shared_ptr<orv::platform::kit::View> verticalSeparator_;
};
