/*
 * Builds the photo popup's views once, when the view loads, and positions them by hand with fixed
 * sizes on each appearance and layout pass. The setUp methods create views without frames; the
 * reframe methods assign the frames and need those views to exist. Send goes through confirm(),
 * which hands the photo to the delegate and then joins Cancel's path in close(). The closing_ flag
 * ties the two together: the first close sets it, and from then on both buttons do nothing.
 */
#include "ui/conversation/ORVPhotoConfirmationViewController.h"

#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"

#include "platform/kit/Button.h"
#include "platform/kit/Color.h"
#include "platform/kit/EffectView.h"
#include "platform/kit/Font.h"
#include "platform/kit/Image.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"

using namespace orv::platform::kit;

namespace {

constexpr double CornerRadius = 9;
constexpr double ImageInset = 24;
constexpr double ImageTopGap = 12;
constexpr double Hairline = 0.5;

} // namespace

// Both parameters are taken by value and moved into the members. QImage and QString share their
// data implicitly, so the copy made from the caller's image does not duplicate the pixels.
ORVPhotoConfirmationViewController::ORVPhotoConfirmationViewController(QImage image, QString title)
    : image_(std::move(image)), titleText_(std::move(title)) {}

std::shared_ptr<ORVPhotoConfirmationViewController> ORVPhotoConfirmationViewController::initWithImage(
    const QImage& image, const QString& title) {
    return make<ORVPhotoConfirmationViewController>(image, title);
}

void ORVPhotoConfirmationViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The container must come first, since the later steps add their views to it. The order also
    // sets the stacking: the blur lies under the controls, and the separators lie over the
    // buttons.
    setUpContainer();
    setUpButtons();
    setUpTitle();
    setUpImageView();
    setUpSeparators();
}

void ORVPhotoConfirmationViewController::setUpContainer() {
    blurEffectView_ = make<EffectView>(ORVBlurEffectStyle());
    containerView_ = make<View>();
    containerView_->setBackgroundColor(Color::clear());
    containerView_->setIdentifier(QStringLiteral("photoConfirmation.container"));
    // The dimming is in the background colour's alpha, not in the view's own alpha, which would
    // make the panel translucent as well.
    view()->setBackgroundColor(Color(QColor::fromRgbF(0, 0, 0, 0.3)));
    view()->addSubview(containerView_);
    containerView_->addSubview(blurEffectView_);
}

void ORVPhotoConfirmationViewController::setUpButtons() {
    // The controller owns the buttons and the buttons hold these actions, so capturing a shared
    // pointer would form a cycle that keeps the popup alive. The cast is sound because the weak
    // pointer comes from this very object.
    std::weak_ptr<ViewController> weak = weak_from_this();
    okButton_ = make<Button>(ButtonTypeSystem);
    okButton_->setTitle(ORVLocalization::localizedStringForKey(QStringLiteral("Send")));
    okButton_->titleLabel()->setFont(Font::boldSystem(16));
    okButton_->setIdentifier(QStringLiteral("photoConfirmation.send"));
    okButton_->setAction(ControlEventTouchUpInside, [weak](Control&) {
        if (const auto self = std::static_pointer_cast<ORVPhotoConfirmationViewController>(weak.lock())) {
            self->confirm();
        }
    });
    cancelButton_ = make<Button>(ButtonTypeSystem);
    cancelButton_->setTitle(ORVLocalization::localizedStringForKey(QStringLiteral("Cancel")));
    cancelButton_->titleLabel()->setFont(Font::system(16));
    cancelButton_->setIdentifier(QStringLiteral("photoConfirmation.cancel"));
    cancelButton_->setAction(ControlEventTouchUpInside, [weak](Control&) {
        if (const auto self = std::static_pointer_cast<ORVPhotoConfirmationViewController>(weak.lock())) {
            self->close();
        }
    });
    containerView_->addSubview(okButton_);
    containerView_->addSubview(cancelButton_);
}

void ORVPhotoConfirmationViewController::setUpTitle() {
    titleLabel_ = make<Label>();
    titleLabel_->setText(titleText_);
    titleLabel_->setTextAlignment(TextAlignmentCenter);
    titleLabel_->setFont(Font::boldSystem(18));
    containerView_->addSubview(titleLabel_);
}

void ORVPhotoConfirmationViewController::setUpImageView() {
    imageView_ = make<ImageView>();
    imageView_->setImage(Image(image_));
    imageView_->setContentMode(ViewContentModeScaleAspectFill);
    containerView_->addSubview(imageView_);
}

void ORVPhotoConfirmationViewController::setUpSeparators() {
    horizontalSeparator_ = make<View>();
    horizontalSeparator_->setBackgroundColor(ORVMediumGrayColor());
    verticalSeparator_ = make<View>();
    verticalSeparator_->setBackgroundColor(ORVMediumGrayColor());
    containerView_->addSubview(horizontalSeparator_);
    containerView_->addSubview(verticalSeparator_);
}

void ORVPhotoConfirmationViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    reframeView();
}

void ORVPhotoConfirmationViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    reframeView();
}

void ORVPhotoConfirmationViewController::reframeView() {
    // Before viewDidLoad has run there are no views to place, so an early call does nothing.
    if (!containerView_) {
        return;
    }
    // The order matters: the title takes its width from the container's bounds, and the image
    // takes its top from the title's height.
    reframeContainer();
    reframeTitle();
    reframeImage();
    reframeButtons();
}

void ORVPhotoConfirmationViewController::reframeContainer() {
    blurEffectView_->setFrame(QRectF(0, 0, PanelSize, PanelSize));
    containerView_->setFrame(QRectF(0, 0, PanelSize, PanelSize));
    // Centring comes after setFrame, which would otherwise put the panel back in the corner. In a
    // 320 x 568 view the centre is (160, 284), so the panel's origin becomes (10, 134).
    containerView_->setCenter(view()->bounds().center());
    containerView_->setCornerRadius(CornerRadius);
    // Clipping cuts the blur and the bottom buttons to the rounded corners.
    containerView_->setClipsToBounds(true);
}

void ORVPhotoConfirmationViewController::reframeTitle() {
    titleLabel_->setFrame(QRectF(0, 0, containerView_->bounds().width(), TitleHeight));
}

void ORVPhotoConfirmationViewController::reframeImage() {
    const double width = containerView_->bounds().width();
    const double height = containerView_->bounds().height();
    const double title = titleLabel_->frame().height();
    // With the 300-point panel this gives x 24, y 44 + 12 = 56, width 300 - 48 = 252 and height
    // 300 - 44 - 44 - 48 = 164. The photo ends at 220, 36 points above the buttons.
    imageView_->setFrame(QRectF(ImageInset, title + ImageTopGap, width - 2 * ImageInset,
                                height - title - ButtonHeight - 2 * ImageInset));
    imageView_->setCornerRadius(CornerRadius);
    // Aspect fill lets a photo of another shape spill past the frame, so it has to be clipped.
    imageView_->setClipsToBounds(true);
}

void ORVPhotoConfirmationViewController::reframeButtons() {
    const double width = containerView_->bounds().width();
    const double height = containerView_->bounds().height();
    cancelButton_->setFrame(QRectF(0, height - ButtonHeight, width / 2, ButtonHeight));
    okButton_->setFrame(QRectF(width / 2, height - ButtonHeight, width / 2, ButtonHeight));
    // The horizontal line sits just above the buttons, at 255.5 to 256. The vertical one straddles
    // their shared edge, from 149.75 to 150.25.
    horizontalSeparator_->setFrame(QRectF(0, height - ButtonHeight - Hairline, width, Hairline));
    verticalSeparator_->setFrame(QRectF(width / 2 - Hairline / 2, height - ButtonHeight, Hairline, ButtonHeight));
}

void ORVPhotoConfirmationViewController::confirm() {
    if (closing_) {
        return;
    }
    // The delegate is held weakly; if it is gone, the photo goes nowhere and the popup still
    // closes.
    if (const auto target = delegate()) {
        target->userDidConfirmPhoto(image_);
    }
    close();
}

void ORVPhotoConfirmationViewController::close() {
    // A second tap while the popup fades out must not send the photo again.
    if (closing_) {
        return;
    }
    // Set before the dismissal starts and not cleared afterwards, so one instance serves one
    // presentation.
    closing_ = true;
    dismissViewController(true);
}
