// The photo confirmation popup: its panel's geometry and centring, Send handing the photo over
// before the dismissal starts (once), Cancel never handing it over, and its look.
#include "ui/conversation/ORVPhotoConfirmationViewController.h"

#include "kit/KitFixture.h"
#include "platform/kit/Button.h"
#include "platform/kit/EffectView.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/View.h"
#include "platform/kit/ViewController.h"

#include "support/Screenshot.h"

#include <QPainter>

using namespace orv::platform::kit;
namespace kt = orv::platform::kit::testing;

namespace {

//! Records each confirmed photo with the popup's state at that moment.
struct Confirmer : ORVPhotoConfirmationDelegate {
    // Held weakly so the recorder never keeps the popup alive. If the popup is already gone,
    // lock() gives null and the log line reads presented 0 dismissing 0.
    std::weak_ptr<ORVPhotoConfirmationViewController> popup;
    QStringList log;
    // The state is read inside the callback itself, so each log line tells whether the photo
    // arrived before the dismissal began. "presented 1 dismissing 0" can only be logged while the
    // popup is still up.
    void userDidConfirmPhoto(const QImage& image) override {
        const auto shown = popup.lock();
        log << QStringLiteral("photo %1x%2 presented %3 dismissing %4")
                   .arg(image.width())
                   .arg(image.height())
                   .arg(shown && shown->presentingViewController() ? 1 : 0)
                   .arg(shown && shown->isBeingDismissed() ? 1 : 0);
    }
};

// The 400 by 300 size matters: it is what the Send test expects to read back in the log line.
QImage photo() {
    QImage image(400, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(250, 200, 90));
    painter.fillRect(QRect(0, 180, 400, 120), QColor(60, 140, 210));
    painter.setBrush(QColor(255, 240, 200));
    painter.drawEllipse(QPoint(300, 80), 40, 40);
    return image;
}

class PhotoConfirmation : public orv::test::KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        root = make<ViewController>();
        root->view()->setBackgroundColor(Color(QColor(230, 236, 240)));
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        popup = ORVPhotoConfirmationViewController::initWithImage(photo(), QStringLiteral("Confirm Photo"));
        popup->setDelegate(confirmer);
        popup->setModalPresentationStyle(ModalPresentationStyleCustom);
        popup->setModalTransitionStyle(ModalTransitionStyleCrossDissolve);
        // The confirmer can only be given the popup once it exists, and needs it before any tap,
        // because it looks the popup up in its callback.
        confirmer->popup = popup;
        root->presentViewController(popup, true);
        // Runs the clock past the animated presentation, so each test starts from a settled popup.
        kt::advance(*clock, 400);
    }
    // Both controllers are released before the base fixture tears down what they were shown in.
    void TearDown() override {
        popup.reset();
        root.reset();
        KitFixture::TearDown();
    }
    // A frame is expressed in the superview's coordinates, so the conversion starts there; the
    // null target means the window. The view must therefore have a superview.
    QRectF inWindow(View& view) { return view.superview()->convertRect(view.frame(), nullptr); }

    std::shared_ptr<ViewController> root;
    std::shared_ptr<ORVPhotoConfirmationViewController> popup;
    std::shared_ptr<Confirmer> confirmer = std::make_shared<Confirmer>();
};

TEST_F(PhotoConfirmation, ThePanelIsLaidOutAndStaysCentred) {
    ASSERT_EQ(root->presentedViewController(), popup.get());
    // Custom presentation keeps the screen beneath, dimmed.
    EXPECT_TRUE(root->view()->window());
    // QColor stores alpha in 16 bits, so 0.3 does not come back exactly and needs a tolerance.
    EXPECT_NEAR(popup->view()->backgroundColor()->light().alphaF(), 0.3, 0.001);
    // A 300-point square around (187.5, 333.5), the middle of a 375 by 667 window: (375 - 300) / 2
    // = 37.5 and (667 - 300) / 2 = 183.5.
    EXPECT_EQ(inWindow(*popup->containerView()), QRectF(37.5, 183.5, 300, 300));
    EXPECT_EQ(popup->containerView()->cornerRadius(), 9);
    EXPECT_EQ(popup->blurEffectView()->frame(), QRectF(0, 0, 300, 300));
    EXPECT_EQ(popup->titleLabel()->frame(), QRectF(0, 0, 300, 44));
    EXPECT_EQ(popup->titleLabel()->text(), QStringLiteral("Confirm Photo"));
    // Margins of 24 on both sides leave 300 - 48 = 252. The image starts 12 below the 44-point
    // title and ends at 220, 36 above the buttons.
    EXPECT_EQ(popup->imageView()->frame(), QRectF(24, 56, 252, 164));
    // The image view is wider in proportion than the 400 by 300 photo, so filling scales by 252 /
    // 400 = 0.63 to 252 by 189 and leaves 25 points of height overflowing.
    EXPECT_EQ(popup->imageView()->contentMode(), ViewContentModeScaleAspectFill);
    EXPECT_EQ(popup->cancelButton()->frame(), QRectF(0, 256, 150, 44));
    EXPECT_EQ(popup->okButton()->frame(), QRectF(150, 256, 150, 44));
    EXPECT_EQ(popup->okButton()->currentTitle(), QStringLiteral("Send"));
    EXPECT_EQ(popup->cancelButton()->currentTitle(), QStringLiteral("Cancel"));
    // The half-point line ends at 256, exactly where the buttons begin. The vertical one straddles
    // their shared edge at 150, from 149.75 to 150.25.
    EXPECT_EQ(popup->buttonsHorizontalSeparatorView()->frame(), QRectF(0, 255.5, 300, 0.5));
    EXPECT_EQ(popup->buttonsVerticalSeparatorView()->frame(), QRectF(149.75, 256, 0.5, 44));

    // Swapping the window's sides must swap the panel's origin too, while its size stays 300 by
    // 300.
    window->transitionToSize(QSizeF(667, 375));
    kt::flush();
    EXPECT_EQ(inWindow(*popup->containerView()), QRectF(183.5, 37.5, 300, 300));
}

TEST_F(PhotoConfirmation, SendHandsThePhotoOverBeforeTheDismissalStartsAndOnlyOnce) {
    tap(inWindow(*popup->okButton()).center());
    // The clock has not moved since the first tap, so this one lands before the dismissal has had
    // time to finish. It must not add a second log line.
    tap(inWindow(*popup->okButton()).center());
    EXPECT_EQ(confirmer->log, QStringList{QStringLiteral("photo 400x300 presented 1 dismissing 0")});
    kt::advance(*clock, 400);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Counted again after the dismissal has run, so a photo handed over at its end would be
    // noticed as well.
    EXPECT_EQ(confirmer->log.size(), 1);
}

TEST_F(PhotoConfirmation, CancelAndTheDimAreaSendNothing) {
    // The point (20, 20) lies outside the panel, whose corner is at (37.5, 183.5). The clock then
    // runs long enough for a dismissal to show, and the popup must still be there.
    tap(QPointF(20, 20));
    kt::advance(*clock, 400);
    EXPECT_EQ(root->presentedViewController(), popup.get());
    tap(inWindow(*popup->cancelButton()).center());
    kt::advance(*clock, 400);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(confirmer->log.isEmpty());
}

TEST_F(PhotoConfirmation, Screenshot) {
    EXPECT_SCREENSHOT(kt::render(*window), "tests/ui/screenshots/photo-confirmation.png");
}

} // namespace
