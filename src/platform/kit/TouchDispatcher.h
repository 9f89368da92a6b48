#pragma once

#include "platform/kit/Event.h"

#include <QPointF>

#include <memory>

namespace orv::platform::kit {

class GestureArena;
class TouchHandler;
class View;
class Window;

//! Turns pointer input into kit touches. One touch is followed at a time (the main mouse
//! button, or the first touch point). When it begins, the window is hit-tested (a window that
//! takes nothing there passes the touch to the windows below it, by level); the recognisers of
//! the hit view and its ancestors, deepest first, see every phase first (GestureArena); then the
//! nearest touch-handling view at or above the hit view gets it, unless a recogniser cancelled
//! it. Times come from the current clock. Main thread only.
class TouchDispatcher {
public:
    static TouchDispatcher& shared();

    //! Phases of the touch; points are in the window's coordinates. A new press while a touch
    //! is followed cancels the old one first.
    void began(Window& window, QPointF point);
    void moved(QPointF point);
    void ended(QPointF point);
    void cancelled();
    bool isTracking() const { return arena_ != nullptr; }

    //! A wheel turn at a point, in points: the deepest view there that can move that way
    //! (WheelScrollable) takes it. Returns whether one did.
    bool wheel(Window& window, QPointF point, QPointF delta);

private:
    TouchDispatcher() = default;
    void deliver(Touch::Phase phase, QPointF point);
    void cancelHandler();

    std::unique_ptr<GestureArena> arena_;
    std::weak_ptr<View> hitView_;
    std::weak_ptr<View> handlerView_;
    TouchHandler* handler_ = nullptr;
    std::weak_ptr<View> window_;
    Touch touch_;
    bool handlerCancelled_ = false;
};

} // namespace orv::platform::kit
