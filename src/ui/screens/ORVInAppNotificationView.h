#pragma once

#include "platform/kit/View.h"

#include <QImage>

#include <functional>
#include <memory>

class ORVMessage;
class ORVXCharacterView;

namespace orv::platform::kit {
class GradientView;
class ImageView;
class Label;
} // namespace orv::platform::kit

//! The height of the in-app banner, in points.
inline constexpr double ORVInAppNotificationViewHeight = 80.0;

//! The in-app banner: an 80-pt dark translucent strip with the sender's avatar (or the host
//! application's icon), the sender's name, up to two lines of the message and a close X in a
//! 40-pt strip at the right edge. The labels start hidden and the avatar tiny, until
//! animateAvatarAndLabel brings them in. Main thread only.
class ORVInAppNotificationView : public orv::platform::kit::View {
public:
    using Action = std::function<void()>;

    //! A banner for the message; a null avatar shows the host application's icon instead. With
    //! an action, a tap on the close strip runs it.
    static std::shared_ptr<ORVInAppNotificationView> initWithMessage(const std::shared_ptr<ORVMessage>& message,
                                                                     const QImage& avatar, Action cancelAction);

    void setup() override;
    void layoutSubviews() override;

    //! The entry: the labels jump one banner width to the left and show, the avatar grows to
    //! full size (0.4 s after 0.1 s), then the labels spring back in through the fade.
    void animateAvatarAndLabel();

    orv::platform::kit::ImageView* avatar() const { return avatar_.get(); }
    orv::platform::kit::Label* name() const { return name_.get(); }
    orv::platform::kit::Label* content() const { return content_.get(); }
    orv::platform::kit::View* cancelContainer() const { return cancelContainer_.get(); }
    ORVXCharacterView* cancel() const { return cancel_.get(); }
    orv::platform::kit::View* textContainer() const { return textContainer_.get(); }
    //! Yes for the sender's picture (drawn round), no for the application's icon (square).
    bool roundImage() const { return roundImage_; }

    //! The text the content line shows for a message: its text, or the first action's when the
    //! text is only spaces and tabs and the message has actions.
    static QString contentText(const ORVMessage& message);
    //! The name line: the sender's display name, else "<app> Team".
    static QString nameText(const ORVMessage& message);
    //! The host application's icon: the first of its declared icon files, or a null image.
    static QImage hostApplicationIcon();

private:
    void build(const ORVMessage& message, const QImage& avatar, Action cancelAction);

    std::shared_ptr<orv::platform::kit::ImageView> avatar_;
    std::shared_ptr<orv::platform::kit::Label> name_;
    std::shared_ptr<orv::platform::kit::Label> content_;
    std::shared_ptr<orv::platform::kit::View> cancelContainer_;
    std::shared_ptr<ORVXCharacterView> cancel_;
    std::shared_ptr<orv::platform::kit::View> textContainer_;
    std::shared_ptr<orv::platform::kit::GradientView> fade_;
    bool roundImage_ = false;
};
