#pragma once

#include <QObject>
#include <QRectF>
#include <QString>

namespace orv::platform::kit {

//! The on-screen keyboard, as the screens see it: a frame in screen points and a notification
//! before it shows (or changes) and before it hides, with its end frame, animation duration and
//! curve in the user information.
//!
//! With an input-method panel, Qt's keyboard rectangle drives it. On a desktop and offscreen
//! there is no panel (an empty rectangle) and nothing is posted; tests and hosts call
//! simulateShow and simulateHide. Notifications are posted on the main thread, sender null.
class Keyboard : public QObject {
    Q_OBJECT
public:
    inline static const QString WillShowNotification = QStringLiteral("UIKeyboardWillShowNotification");
    inline static const QString WillHideNotification = QStringLiteral("UIKeyboardWillHideNotification");
    //! A QRectF in screen points.
    inline static const QString FrameEndKey = QStringLiteral("UIKeyboardFrameEndUserInfoKey");
    //! A double, in seconds.
    inline static const QString AnimationDurationKey = QStringLiteral("UIKeyboardAnimationDurationUserInfoKey");
    //! An int: the animation curve (7 for the keyboard's own).
    inline static const QString AnimationCurveKey = QStringLiteral("UIKeyboardAnimationCurveUserInfoKey");
    static constexpr double DefaultDuration = 0.25;
    static constexpr int DefaultCurve = 7;

    static Keyboard& shared();

    //! Empty while no keyboard shows.
    QRectF frame() const { return frame_; }
    bool isVisible() const { return !frame_.isEmpty(); }

    void simulateShow(QRectF endFrameOnScreen, double duration = DefaultDuration, int curve = DefaultCurve);
    void simulateHide(double duration = DefaultDuration, int curve = DefaultCurve);

private:
    Keyboard();
    void inputMethodChanged();
    void post(const QString& name, QRectF endFrame, double duration, int curve);

    QRectF frame_;
};

} // namespace orv::platform::kit
