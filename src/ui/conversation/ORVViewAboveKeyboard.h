#pragma once

#include "platform/core/NotificationCenter.h"
#include "platform/kit/View.h"

#include <QSizeF>
#include <QString>

//! Posted by the conversation screen with the distance between the screen's bottom and its
//! view's bottom, so that a keyboard measured against the screen is measured against the view.
inline const QString ORVConversationScreenAndSubviewHeightDifference =
    QStringLiteral("ORVConversationScreenAndSubviewHeightDifference");
//! A double, in points.
inline const QString ORVConversationHeightDifferenceKey = QStringLiteral("heightDifference");

//! A view that keeps clear of the keyboard: it tracks the keyboard's will-show and will-hide
//! notifications and the reported screen/view height difference, and re-lays itself out
//! through reframe(), with the keyboard's own animation or at once. Main thread only.
class ORVViewAboveKeyboard : public orv::platform::kit::View {
public:
    void setup() override;

    //! The size to keep clear of; zero while no keyboard covers the view. Its height includes
    //! the reported height difference.
    QSizeF lastKnownKeyboardSize() const { return lastKnownKeyboardSize_; }
    double keyboardAnimationDuration() const { return keyboardAnimationDuration_; }
    int keyboardAnimationCurve() const { return keyboardAnimationCurve_; }
    //! When set, a re-layout without animation first ends every running animation of the view.
    bool cancelAnimations() const { return cancelAnimations_; }
    void setCancelAnimations(bool cancel) { cancelAnimations_ = cancel; }

    //! The layout hook, with the keyboard height to keep clear of; the base does nothing.
    virtual void reframe(double /*keyboardHeight*/) {}
    //! reframe() inside an animation block with the last keyboard animation's duration and curve.
    void animateReframe(double keyboardHeight);
    void reframeAnimated(bool animated);

    void keyboardShown(const orv::platform::Notification& notification);
    void keyboardHidden(const orv::platform::Notification& notification);
    void screenAndSubviewHeightDifference(const orv::platform::Notification& notification);

    //! The last height difference reported, shared by every instance; 0 until one is.
    static double heightDifferenceBetweenScreenAndSubview();

private:
    QSizeF lastKnownKeyboardSize_{0, 0};
    double keyboardAnimationDuration_ = 0;
    int keyboardAnimationCurve_ = 0;
    bool cancelAnimations_ = false;
    orv::platform::ObserverToken heightDifferenceObserver_;
    orv::platform::ObserverToken showObserver_;
    orv::platform::ObserverToken hideObserver_;
};
