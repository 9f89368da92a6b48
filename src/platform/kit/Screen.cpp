/*
 * Answers questions about the screen by preferring a value set explicitly and otherwise asking Qt,
 * so an answer without an override can change between calls. Bounds follow the key window first,
 * then the primary screen. Changing the orientation tells observers beforehand, and changing the
 * forced style repaints the windows.
 */
#include "platform/kit/Screen.h"

#include "platform/core/NotificationCenter.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Window.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <algorithm>

namespace orv::platform::kit {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

QRectF Screen::bounds() const {
    if (bounds_) {
        return *bounds_;
    }
    if (Window* key = Window::keyWindow(); key && key->hostWidget()) {
        // The client area of the top-level widget holding the key host widget.
        const QWidget* top = static_cast<const QWidget*>(key->hostWidget())->window();
        return QRectF(QPointF(0, 0), QSizeF(top->size()));
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        return QRectF(QPointF(0, 0), QSizeF(screen->size()));
    }
    // With no key host widget and no primary screen, callers still get a non-empty rectangle.
    return QRectF(0, 0, 375, 667);
}

double Screen::scale() const {
    if (scale_) {
        return *scale_;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1;
}

double Screen::statusBarHeight() const {
    if (statusBarHidden_) {
        return 0;
    }
    // The larger value wins, not the sum: a top inset of 44 gives 44, one of 10 gives 20.
    return std::max(20.0, safeAreaInsets_.top);
}

UserInterfaceStyle Screen::userInterfaceStyle() const {
    if (forcedStyle_ != UserInterfaceStyleUnspecified) {
        return forcedStyle_;
    }
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF()
        ? UserInterfaceStyleDark
        : UserInterfaceStyleLight;
}

void Screen::setBounds(std::optional<QRectF> bounds) {
    // A rectangle with zero or negative width or height counts as no override, so bounds_ never
    // holds an empty one.
    bounds_ = bounds && !bounds->isEmpty() ? bounds : std::nullopt;
}

void Screen::setScale(std::optional<double> scale) {
    scale_ = scale && *scale > 0 ? scale : std::nullopt;
}

void Screen::setInterfaceOrientation(InterfaceOrientation orientation) {
    if (orientation == orientation_) {
        return;
    }
    // Posted before the assignment, so an observer run during the post still reads the old
    // orientation.
    NotificationCenter::defaultCenter().post(WillChangeStatusBarFrameNotification, this);
    orientation_ = orientation;
}

void Screen::setUserInterfaceStyle(UserInterfaceStyle style) {
    if (style == forcedStyle_) {
        return;
    }
    forcedStyle_ = style;
    // Colours resolve when painting: every window repaints.
    for (Window* window : Window::windowsByLevel()) {
        window->scene().update();
    }
}

void Screen::reset() {
    *this = Screen();
}

} // namespace orv::platform::kit
