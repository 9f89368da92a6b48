/*
 * Routes a single touch at a time to gesture recognizers and at most one touch handler. began
 * finds the view under the point, collects the recognizers from it up through its superviews,
 * picks the handler and creates the arena; later phases are ignored unless an arena exists.
 * deliver passes each phase to the arena first and then to the handler, unless the arena has
 * cancelled the handler. Wheel events take a separate path that leaves the touch state alone.
 */
#include "platform/kit/TouchDispatcher.h"

#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/GestureArena.h"
#include "platform/kit/TouchHandler.h"
#include "platform/kit/WheelScrollable.h"
#include "platform/kit/Window.h"

namespace orv::platform::kit {

namespace {

// The window that takes a point: the given one, else the lower windows by level.
View* hitAcrossWindows(Window& window, QPointF point, Window** taken) {
    const Event probe(Touch{Touch::Began, point, 0, nullptr, &window});
    if (View* hit = window.hitTest(point, &probe)) {
        *taken = &window;
        return hit;
    }
    const QPointF global = window.convertPoint(point, nullptr) + window.frame().topLeft();
    // Turns true once the loop passes the given window, so only windows listed after it are tried.
    bool below = false;
    for (Window* other : Window::windowsByLevel()) {
        if (other == &window) {
            below = true;
            continue;
        }
        if (!below || other->isHidden())
            continue;
        // Each window tests in its own coordinates: a global point (150, 220) is (50, 20) in a
        // window whose frame starts at (100, 200).
        const QPointF local = global - other->frame().topLeft();
        if (View* hit = other->hitTest(local, &probe)) {
            *taken = other;
            return hit;
        }
    }
    return nullptr;
}

} // namespace

TouchDispatcher& TouchDispatcher::shared() {
    static TouchDispatcher dispatcher;
    return dispatcher;
}

void TouchDispatcher::began(Window& window, QPointF point) {
    Q_ASSERT(MainQueue::isMainThread());
    // A touch still in progress is cancelled first, so its recognizers and handler see it end
    // before their state is replaced.
    if (arena_)
        cancelled();
    Window* taken = &window;
    View* hit = hitAcrossWindows(window, point, &taken);
    // The point came in the given window's coordinates; rebase it when another window took the
    // touch.
    if (taken != &window)
        point = window.frame().topLeft() + point - taken->frame().topLeft();
    touch_ = Touch{Touch::Began, point, Clock::current().nowMs(), hit, taken};
    window_ = taken->weak_from_this();
    hitView_ = hit ? hit->weak_from_this() : std::weak_ptr<View>();

    std::vector<std::shared_ptr<GestureRecognizer>> candidates;
    handler_ = nullptr;
    handlerView_.reset();
    for (View* view = hit; view; view = view->superview()) {
        for (const auto& recognizer : view->gestureRecognizers())
            candidates.push_back(recognizer);
        // The willing handler nearest the hit view wins, but the walk continues because superviews
        // still contribute recognizers.
        if (!handler_) {
            if (auto* handler = dynamic_cast<TouchHandler*>(view); handler && handler->wantsTouch(touch_)) {
                handler_ = handler;
                handlerView_ = view->weak_from_this();
            }
        }
    }
    // Must be cleared before the first delivery, during which the arena may already cancel the
    // handler.
    handlerCancelled_ = false;
    arena_ = std::make_unique<GestureArena>(std::move(candidates), touch_);
    arena_->setCancelTouchesHandler([this] { cancelHandler(); });
    deliver(Touch::Began, point);
}

void TouchDispatcher::moved(QPointF point) {
    if (arena_)
        deliver(Touch::Moved, point);
}

void TouchDispatcher::ended(QPointF point) {
    if (arena_)
        deliver(Touch::Ended, point);
}

void TouchDispatcher::cancelled() {
    // A cancel brings no point of its own, so the last known location is reused.
    if (arena_)
        deliver(Touch::Cancelled, touch_.location);
}

void TouchDispatcher::deliver(Touch::Phase phase, QPointF point) {
    touch_.phase = phase;
    touch_.location = point;
    touch_.timestampMs = Clock::current().nowMs();
    // The arena and the handler get the same snapshot, even if touch_ changes during the calls.
    const Touch touch = touch_;
    const bool last = phase == Touch::Ended || phase == Touch::Cancelled;
    // The arena and handler may be replaced by a handler that starts a new touch; keep ours.
    std::unique_ptr<GestureArena> arena = last ? std::move(arena_) : nullptr;
    GestureArena* current = arena ? arena.get() : arena_.get();
    current->deliver(touch);
    // Checked after the arena's turn, because that delivery may have run cancelHandler; the
    // handler has then had its touchesCancelled and gets nothing more.
    if (!handlerCancelled_) {
        // handler_ is a raw pointer into this view, so it is used only while the lock keeps the
        // view alive.
        if (auto view = handlerView_.lock()) {
            switch (phase) {
            case Touch::Began: handler_->touchesBegan(touch); break;
            case Touch::Moved: handler_->touchesMoved(touch); break;
            case Touch::Ended: handler_->touchesEnded(touch); break;
            case Touch::Cancelled: handler_->touchesCancelled(touch); break;
            }
        }
    }
    if (last) {
        handlerView_.reset();
        handler_ = nullptr;
        hitView_.reset();
    }
}

void TouchDispatcher::cancelHandler() {
    if (handlerCancelled_)
        return;
    // Set before the call, so a repeated request during it returns early and the handler is not
    // cancelled twice.
    handlerCancelled_ = true;
    if (auto view = handlerView_.lock()) {
        Touch touch = touch_;
        touch.phase = Touch::Cancelled;
        handler_->touchesCancelled(touch);
    }
}

// Offers the wheel to the innermost scrollable first; one that returns false passes it on to its
// superviews. Unlike a touch, it does not fall through to lower windows.
bool TouchDispatcher::wheel(Window& window, QPointF point, QPointF delta) {
    const Event probe(Touch{Touch::Moved, point, Clock::current().nowMs(), nullptr, &window});
    for (View* view = window.hitTest(point, &probe); view; view = view->superview()) {
        if (auto* scrollable = dynamic_cast<WheelScrollable*>(view); scrollable && scrollable->scrollByWheel(delta))
            return true;
    }
    return false;
}

} // namespace orv::platform::kit
