/*
 * Draws the in-app banner and plays its entry. setup makes the hidden labels, the tiny avatar and
 * the close strip, build fills them from the message, and layoutSubviews places them for the
 * current width. animateAvatarAndLabel moves the avatar and labels through their transforms, so
 * layout sets frames apart from those transforms and can run halfway through the entry.
 * roundImage_, set in build, tells layout how to shape the avatar.
 */
#include "ui/screens/ORVInAppNotificationView.h"

#include "foundation/ORVHelpers.h"
#include "foundation/ORVLocalization.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "platform/app/Bundle.h"
#include "platform/kit/Animator.h"
#include "platform/kit/GradientView.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "ui/screens/ORVXCharacterView.h"

#include <QVariantList>
#include <QVariantMap>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

constexpr double AvatarSize = 35;
constexpr double CancelWidth = 40;
constexpr double FadeWidth = 30;
constexpr double NameHeight = 24;
constexpr double ContentHeight = 56;
constexpr double XSize = 13;

// Sets a frame under the identity transform and puts the running transform back, so a layout
// pass during the entry animation leaves the animation alone.
void setFrameKeepingTransform(View& view, const QRectF& frame) {
    const QTransform kept = view.transform();
    view.setTransform(QTransform());
    view.setFrame(frame);
    view.setTransform(kept);
}

} // namespace

std::shared_ptr<ORVInAppNotificationView> ORVInAppNotificationView::initWithMessage(
    const std::shared_ptr<ORVMessage>& message, const QImage& avatar, Action cancelAction) {
    auto view = make<ORVInAppNotificationView>();
    // A null message still gives a view, but one with empty labels, no image and no close action.
    if (message) {
        view->build(*message, avatar, std::move(cancelAction));
    }
    return view;
}

void ORVInAppNotificationView::setup() {
    View::setup();
    setBackgroundColor(Color(QColor(28, 28, 28)));
    setAlpha(0.97);

    textContainer_ = make<View>();
    addSubview(textContainer_);
    fade_ = make<GradientView>();
    // As a mask, the clear end hides the text and the black end shows it. Layout sets the end
    // point, because it depends on the width.
    fade_->setColors({Color::clear(), Color::black()});
    fade_->setStartPoint(QPointF(0, 1));
    textContainer_->setMaskView(fade_);

    name_ = make<Label>();
    name_->setNumberOfLines(1);
    name_->setLineBreakMode(LineBreakByTruncatingTail);
    name_->setFont(Font::system(12, Font::Light));
    name_->setTextColor(Color::white());
    name_->setAlpha(0.7);
    name_->setHidden(true);
    textContainer_->addSubview(name_);

    content_ = make<Label>();
    content_->setNumberOfLines(2);
    content_->setLineBreakMode(LineBreakByTruncatingTail);
    content_->setFont(Font::system(15));
    content_->setTextColor(Color::white());
    content_->setHidden(true);
    textContainer_->addSubview(content_);

    cancelContainer_ = make<View>();
    cancelContainer_->setIdentifier(QStringLiteral("cancelContainer"));
    addSubview(cancelContainer_);
    cancel_ = make<ORVXCharacterView>();
    cancel_->setFrame(QRectF(0, 0, XSize, XSize));
    cancel_->setAlpha(0.7);
    cancelContainer_->addSubview(cancel_);

    avatar_ = make<ImageView>();
    avatar_->setContentMode(ViewContentModeScaleAspectFit);
    avatar_->setClipsToBounds(true);
    // At 0.01 the 35-point avatar is drawn 0.35 points wide, and the transform can still be
    // inverted, which a scale of 0 would not allow.
    avatar_->setTransform(QTransform::fromScale(0.01, 0.01));
    addSubview(avatar_);
}

void ORVInAppNotificationView::build(const ORVMessage& message, const QImage& avatar, Action cancelAction) {
    name_->setText(nameText(message));
    content_->setText(contentText(message));
    // An empty action gets no recognizer, since calling an empty std::function throws.
    if (cancelAction) {
        auto tap = std::make_shared<TapGestureRecognizer>();
        tap->setHandler([action = std::move(cancelAction)](GestureRecognizer& recognizer) {
            if (recognizer.state() == GestureRecognizer::State::Ended) {
                action();
            }
        });
        cancelContainer_->addGestureRecognizer(tap);
    }
    // Records the choice before the fallback: an icon is never drawn round. The icon may be null
    // too, and layout then gives its column to the text.
    roundImage_ = !avatar.isNull();
    avatar_->setImage(Image(roundImage_ ? avatar : hostApplicationIcon()));
    setNeedsLayout();
}

QString ORVInAppNotificationView::nameText(const ORVMessage& message) {
    const QString displayName = message.displayName();
    if (!displayName.isEmpty()) {
        return displayName;
    }
    // The application's name is inserted as it is, never read as a format.
    return ORVLocalization::localizedStringForKey(QStringLiteral("%@ Team"))
        .replace(QStringLiteral("%@"), ORVGetAppDisplayName());
}

QString ORVInAppNotificationView::contentText(const ORVMessage& message) {
    const QString text = message.text();
    // Spaces and tabs only: a line break is still text.
    if (!ORVTrimSpacesAndTabs(text).isEmpty()) {
        // The text goes out untrimmed; trimming serves the test alone.
        return text;
    }
    const auto actions = message.actions();
    if (actions.isEmpty()) {
        return text;
    }
    // A null first action gives a null string, and later actions are not tried.
    return actions.first() ? actions.first()->text() : QString();
}

QImage ORVInAppNotificationView::hostApplicationIcon() {
    // A missing key at any level turns into an empty map or list, so the isEmpty check below
    // covers them all.
    const QVariantMap icons = Bundle::objectForInfoDictionaryKey(QStringLiteral("CFBundleIcons")).toMap();
    const QVariantList files =
        icons.value(QStringLiteral("CFBundlePrimaryIcon")).toMap().value(QStringLiteral("CFBundleIconFiles")).toList();
    if (files.isEmpty()) {
        return {};
    }
    const QString name = files.first().toString();
    if (name.isEmpty()) {
        return {};
    }
    // Looked up in the host's directory as an image of that name would be, the sharper first.
    for (const QString& candidate : {name + QStringLiteral("@2x.png"), name + QStringLiteral(".png"), name}) {
        const QString path = Bundle::existingFileInside(Bundle::mainBundlePath(), candidate);
        if (!path.isNull()) {
            QImage image(path);
            if (!image.isNull()) {
                return image;
            }
        }
    }
    return {};
}

void ORVInAppNotificationView::layoutSubviews() {
    View::layoutSubviews();
    const double width = bounds().width();
    // 59 is the 12-point margin, the 35-point avatar and a 12-point gap. In a 320-point banner the
    // text gets 320 - 59 - 40 = 221 points, or 268 without an image.
    const double avatarColumn = avatar_->image().isNull() ? 12 : 59;
    const double textWidth = width - avatarColumn - CancelWidth;

    // Keeps these frame changes from being animated when a layout pass happens inside an animation
    // block.
    Animator::performWithoutAnimation([&] {
        avatar_->setCornerRadius(roundImage_ ? AvatarSize / 2 : 0);
        // 22.5 centres the avatar vertically: (80 - 35) / 2.
        setFrameKeepingTransform(*avatar_, QRectF(12, 22.5, AvatarSize, AvatarSize));

        // The container begins 30 points left of the text and the labels are inset by the same 30,
        // so the text still starts at avatarColumn. The extra strip is where sliding labels fade.
        const QRectF container(avatarColumn - FadeWidth, 0, textWidth + FadeWidth, ORVInAppNotificationViewHeight);
        textContainer_->setFrame(container);
        fade_->setFrame(QRectF(QPointF(0, 0), container.size()));
        // Gradient points are fractions of the mask's size: at 320 points, 30 / 251 is about 0.12,
        // so resting text lies just past the fade. The zero check avoids a division by zero.
        fade_->setEndPoint(QPointF(container.width() > 0 ? FadeWidth / container.width() : 1, 1));

        setFrameKeepingTransform(*name_, QRectF(FadeWidth, 9, textWidth, NameHeight));
        // Done by hand rather than with the helper because sizeToFit must also run before the
        // entry transform is put back.
        const QTransform kept = content_->transform();
        content_->setTransform(QTransform());
        content_->setFrame(QRectF(FadeWidth, name_->frame().height() + 5, textWidth, ContentHeight));
        content_->sizeToFit();
        content_->setTransform(kept);

        cancelContainer_->setFrame(QRectF(width - CancelWidth, 0, CancelWidth, bounds().height()));
        cancel_->setTransform(QTransform());
        const QSizeF x = cancel_->frame().size();
        // With the 13-point X this gives x = 20 - 13 + 5 = 12 and y = (80 - 13) / 2 = 33.5.
        cancel_->setFrame(QRectF(CancelWidth / 2 - x.width() + 5, (ORVInAppNotificationViewHeight - x.height()) / 2,
                                 x.width(), x.height()));
    });
}

void ORVInAppNotificationView::animateAvatarAndLabel() {
    // The banner needs its final width before this call, as the labels are shifted by exactly that
    // much; at width 0 they would not move.
    const double width = bounds().width();
    Animator::performWithoutAnimation([&] {
        for (Label* label : {name_.get(), content_.get()}) {
            label->setTransform(QTransform::fromTranslate(-width, 0));
            label->setHidden(false);
        }
    });
    AnimationOptions options;
    // Lets the banner be tapped while it is still coming in.
    options.allowUserInteraction = true;
    options.beginFromCurrentState = true;
    // The banner can be released before the avatar has finished growing, so the completion holds
    // it weakly and then does nothing.
    const std::weak_ptr<View> weakSelf = weak_from_this();
    Animator::animate(
        0.4, 0.1, options, [this] { avatar_->setTransform(QTransform()); },
        [weakSelf, options](bool) {
            const auto self = std::static_pointer_cast<ORVInAppNotificationView>(weakSelf.lock());
            if (!self) {
                return;
            }
            // Starts about 0.5 s after the call, once the avatar's delay and growth are over.
            // Clearing the shift carries the labels back to the frames that layout gave them.
            Animator::animateSpring(0.4, 0, 0.7, 1.0, options, [self] {
                self->name_->setTransform(QTransform());
                self->content_->setTransform(QTransform());
            });
        });
}
