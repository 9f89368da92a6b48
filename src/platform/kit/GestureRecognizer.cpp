/*
 * Runs the state changes of gesture recognisers and settles which of them win a touch. The arena
 * delivers a phase to its recognisers, whose touch methods call setState(); that goes back to the
 * arena's request(), which may refuse, postpone or grant it. A grant runs recognise(), which fails
 * competitors, and each failure may release a recogniser that was waiting for it. Handlers run in
 * the middle of all this, so loops work on copies of the list and check states again. The arena's
 * end returns its recognisers to Possible for the next touch.
 */
#include "platform/kit/GestureRecognizer.h"

#include "platform/kit/GestureArena.h"
#include "platform/kit/View.h"

#include <algorithm>

namespace orv::platform::kit {

using State = GestureRecognizer::State;

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    if (enabled || !arena_)
        return;
    // Disabling in mid-touch cancels a gesture that has begun, so its handler hears of it. One
    // still Possible fails through the arena, which lets waiting recognisers proceed.
    if (isActive())
        enterState(State::Cancelled);
    else if (state_ == State::Possible)
        arena_->fail(*this);
}

void GestureRecognizer::requireToFail(std::shared_ptr<GestureRecognizer> other) {
    // Requiring itself would leave a recogniser waiting for its own failure.
    if (other && other.get() != this)
        failureRequirements_.push_back(other);
}

QPointF GestureRecognizer::locationInView(const View* view) const {
    return view ? view->convertPointFrom(touch_.location, nullptr) : touch_.location;
}

void GestureRecognizer::touchCancelled(const Touch&) {
    setState(isActive() ? State::Cancelled : State::Failed);
}

void GestureRecognizer::setState(State state) {
    // A finished recogniser stays finished until the arena resets it. Repeating a state is ignored
    // except for Changed, which reports each further movement.
    if (isFinished() || (state == state_ && state != State::Changed))
        return;
    if (arena_) {
        arena_->request(*this, state);
        return;
    }
    enterState(state);
}

void GestureRecognizer::enterState(State state) {
    state_ = state;
    waitingForFailure_ = false;
    if (state != State::Failed && state != State::Possible && handler_) {
        auto keep = shared_from_this(); // the handler may drop the last owner
        // Calling a copy keeps the function alive even if handler_ is replaced while it runs.
        Handler handler = handler_;
        handler(*this);
    }
}

void GestureRecognizer::deliver(const Touch& touch) {
    // Stored first, so that locationInView() already gives the new position inside the touch
    // methods and handlers.
    touch_ = touch;
    switch (touch.phase) {
    case Touch::Began: touchBegan(touch); break;
    case Touch::Moved: touchMoved(touch); break;
    case Touch::Ended: touchEnded(touch); break;
    case Touch::Cancelled: touchCancelled(touch); break;
    }
}

GestureArena::GestureArena(std::vector<std::shared_ptr<GestureRecognizer>> candidates, const Touch& began) {
    for (auto& recognizer : candidates) {
        // A recogniser follows one arena at a time; one still held by another touch is passed
        // over.
        if (!recognizer || !recognizer->isEnabled() || recognizer->arena_)
            continue;
        if (auto delegate = recognizer->delegate(); delegate && !delegate->shouldReceiveTouch(*recognizer, began))
            continue;
        recognizer->state_ = State::Possible;
        recognizer->waitingForFailure_ = false;
        recognizer->touch_ = began;
        recognizer->arena_ = this;
        recognizers_.push_back(std::move(recognizer));
    }
}

GestureArena::~GestureArena() {
    // Recognisers may outlive the arena and hold a plain pointer to it, which finish() clears.
    finish();
}

void GestureArena::deliver(const Touch& touch) {
    if (finished_)
        return;
    const auto participants = recognizers_; // a handler may add or drop recognisers
    for (const auto& recognizer : participants) {
        // Checked at each step, since an earlier recogniser in this same phase may have failed
        // this one.
        if (recognizer->isFinished() || recognizer->arena_ != this)
            continue;
        recognizer->deliver(touch);
    }
    if (touch.phase == Touch::Ended || touch.phase == Touch::Cancelled)
        finish();
}

void GestureArena::request(GestureRecognizer& recognizer, State state) {
    // Leaving Possible for Began or Ended is the contested step; later changes of a begun gesture
    // skip the delegate and the failure requirements.
    const bool recognising = recognizer.state_ == State::Possible && (state == State::Began || state == State::Ended);
    if (state == State::Failed) {
        fail(recognizer);
        return;
    }
    if (!recognising) {
        if (recognizer.isActive() || recognizer.state_ == State::Possible)
            recognizer.enterState(state);
        return;
    }
    if (auto delegate = recognizer.delegate(); delegate && !delegate->shouldBegin(recognizer)) {
        fail(recognizer);
        return;
    }
    // A continuous gesture that ends before it began passes through Began.
    const State first = recognizer.isDiscrete() ? State::Ended : State::Began;
    for (const auto& weak : recognizer.failureRequirements_) {
        auto required = weak.lock();
        // A requirement that is gone or not part of this touch cannot hold the gesture back.
        if (!required || required->arena_ != this)
            continue;
        if (required->state_ == State::Possible) {
            recognizer.waitingForFailure_ = true;
            // The state is remembered for resolveWaiters(), which grants it once the requirements
            // have failed. A tap that requires a double tap to fail stops here while the double
            // tap is still Possible.
            recognizer.waitingState_ = first;
            return;
        }
        if (required->state_ != State::Failed) {
            fail(recognizer);
            return;
        }
    }
    recognise(recognizer, first);
    // A continuous gesture asking for Ended from Possible thus calls its handler twice, with Began
    // and then Ended. The check covers a Began handler that ended or cancelled it.
    if (first == State::Began && state == State::Ended && recognizer.isActive())
        recognizer.enterState(State::Ended);
}

void GestureArena::recognise(GestureRecognizer& recognizer, State state) {
    auto keep = recognizer.shared_from_this();
    recognizer.enterState(state);
    for (const auto& other : std::vector(recognizers_)) {
        if (other.get() == &recognizer || other->state_ != State::Possible)
            continue;
        // Whoever required this recogniser to fail has lost, even if a delegate would allow both
        // together.
        const bool dependsOnThis = std::any_of(other->failureRequirements_.begin(), other->failureRequirements_.end(),
            [&](const auto& weak) { return weak.lock().get() == &recognizer; });
        if (dependsOnThis || !simultaneous(recognizer, *other))
            fail(*other);
    }
    if (recognizer.cancelsTouchesInView() && !touchesCancelled_) {
        // Set before the call, so that a nested recognition cannot cancel the view's touch twice.
        touchesCancelled_ = true;
        if (cancelTouches_)
            cancelTouches_();
    }
}

void GestureArena::fail(GestureRecognizer& recognizer) {
    if (recognizer.isFinished())
        return;
    recognizer.enterState(State::Failed);
    resolveWaiters();
}

void GestureArena::resolveWaiters() {
    for (const auto& waiter : std::vector(recognizers_)) {
        // The state is read again for each waiter because recognising an earlier one may have
        // failed it.
        if (!waiter->waitingForFailure_ || waiter->state_ != State::Possible)
            continue;
        bool open = false;
        for (const auto& weak : waiter->failureRequirements_) {
            auto required = weak.lock();
            if (required && required->arena_ == this && required->state_ != State::Failed)
                open = true;
        }
        if (!open) {
            waiter->waitingForFailure_ = false;
            const State state = waiter->waitingState_;
            recognise(*waiter, state);
        }
    }
}

bool GestureArena::simultaneous(GestureRecognizer& a, GestureRecognizer& b) const {
    // Each delegate is asked with its own recogniser first; one yes is enough.
    if (auto delegate = a.delegate(); delegate && delegate->shouldRecognizeSimultaneously(a, b))
        return true;
    if (auto delegate = b.delegate(); delegate && delegate->shouldRecognizeSimultaneously(b, a))
        return true;
    return false;
}

void GestureArena::finish() {
    if (finished_)
        return;
    // Set first, so that a handler that leads back here or to deliver() returns at once.
    finished_ = true;
    for (const auto& recognizer : std::vector(recognizers_)) {
        if (recognizer->arena_ != this)
            continue;
        if (recognizer->isActive())
            recognizer->enterState(State::Cancelled);
        else if (recognizer->state_ == State::Possible)
            recognizer->enterState(State::Failed);
    }
    for (const auto& recognizer : recognizers_) {
        if (recognizer->arena_ != this)
            continue;
        // Detached before reset(), so the recogniser is free for another arena. This is a second
        // pass so that no state is reset while others are still being ended.
        recognizer->arena_ = nullptr;
        recognizer->state_ = State::Possible;
        recognizer->waitingForFailure_ = false;
        recognizer->reset();
    }
}

} // namespace orv::platform::kit
