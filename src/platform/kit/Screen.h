#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/Geometry.h"

#include <QRectF>
#include <QString>

#include <optional>

namespace orv::platform::kit {

enum UserInterfaceIdiom { UserInterfaceIdiomPhone = 0, UserInterfaceIdiomPad = 1 };
enum InterfaceOrientation { InterfaceOrientationPortrait = 1, InterfaceOrientationPortraitUpsideDown = 2,
    InterfaceOrientationLandscapeLeft = 4, InterfaceOrientationLandscapeRight = 3 };

//! Facts about the screen the library's windows stand on. By default: a phone in portrait, the
//! status bar hidden, no safe-area insets, the bounds of the top-level widget holding the key
//! host widget (or of the primary screen), and the style read from the application palette.
//! Hosts and tests set any of them.
class Screen {
public:
    //! Posted before an orientation change resizes anything.
    inline static const QString WillChangeStatusBarFrameNotification =
        QStringLiteral("UIApplicationWillChangeStatusBarFrameNotification");

    static Screen& main();

    QRectF bounds() const;
    double scale() const;
    UserInterfaceIdiom idiom() const { return idiom_; }
    InterfaceOrientation interfaceOrientation() const { return orientation_; }
    EdgeInsets safeAreaInsets() const { return safeAreaInsets_; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    //! The status bar's height: 0 while it is hidden, else 20 (plus a top safe inset beyond 20).
    double statusBarHeight() const;
    int applicationStatusBarStyle() const { return statusBarStyle_; }
    void setApplicationStatusBarStyle(int style) { statusBarStyle_ = style; }
    //! Dark when the application palette's window colour is darker than its text colour,
    //! unless a style is forced.
    UserInterfaceStyle userInterfaceStyle() const;

    // Setters for hosts and tests. An empty size (or nullopt) goes back to the default.
    void setBounds(std::optional<QRectF> bounds);
    void setScale(std::optional<double> scale);
    void setIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }
    //! Posts WillChangeStatusBarFrameNotification first when the orientation changes.
    void setInterfaceOrientation(InterfaceOrientation orientation);
    void setSafeAreaInsets(EdgeInsets insets) { safeAreaInsets_ = insets; }
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
    void setUserInterfaceStyle(UserInterfaceStyle style);
    //! Back to every default (tests).
    void reset();

private:
    std::optional<QRectF> bounds_;
    std::optional<double> scale_;
    UserInterfaceIdiom idiom_ = UserInterfaceIdiomPhone;
    InterfaceOrientation orientation_ = InterfaceOrientationPortrait;
    EdgeInsets safeAreaInsets_;
    bool statusBarHidden_ = true;
    int statusBarStyle_ = 0;
    UserInterfaceStyle forcedStyle_ = UserInterfaceStyleUnspecified;
};

} // namespace orv::platform::kit
