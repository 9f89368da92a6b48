/*
 * Keeps the keyboard's current frame and posts a notification when it shows, changes or hides.
 * Both input-method signals lead to inputMethodChanged(), which goes through the same
 * simulateShow() and simulateHide() that tests and hosts call.
 */
#include "platform/kit/Keyboard.h"

#include "platform/core/NotificationCenter.h"

#include <QGuiApplication>
#include <QInputMethod>

namespace orv::platform::kit {

Keyboard& Keyboard::shared() {
    static Keyboard* keyboard = new Keyboard(); // lives with the application
    return *keyboard;
}

Keyboard::Keyboard() {
    // The connection is tried only here, so without an input method at this moment Qt's signals
    // never drive the object.
    if (QInputMethod* method = QGuiApplication::inputMethod()) {
        connect(method, &QInputMethod::keyboardRectangleChanged, this, &Keyboard::inputMethodChanged);
        connect(method, &QInputMethod::visibleChanged, this, &Keyboard::inputMethodChanged);
    }
}

void Keyboard::inputMethodChanged() {
    QInputMethod* method = QGuiApplication::inputMethod();
    const QRectF panel = method && method->isVisible() ? method->keyboardRectangle() : QRectF();
    if (panel.isEmpty()) {
        // Both signals can report the same hiding; the check posts it once.
        if (isVisible())
            simulateHide();
        return;
    }
    if (panel != frame_)
        simulateShow(panel);
}

void Keyboard::simulateShow(QRectF endFrameOnScreen, double duration, int curve) {
    frame_ = endFrameOnScreen;
    post(WillShowNotification, endFrameOnScreen, duration, curve);
}

void Keyboard::simulateHide(double duration, int curve) {
    const QRectF last = frame_;
    // Cleared before posting, so observers that ask for frame() already see no keyboard, while the
    // notification carries the last frame.
    frame_ = QRectF();
    post(WillHideNotification, last, duration, curve);
}

void Keyboard::post(const QString& name, QRectF endFrame, double duration, int curve) {
    NotificationCenter::defaultCenter().post(name, nullptr,
        {{FrameEndKey, endFrame}, {AnimationDurationKey, duration}, {AnimationCurveKey, curve}});
}

} // namespace orv::platform::kit
