#pragma once

#include "platform/kit/Event.h"

#include <QPointF>

#include <functional>
#include <memory>
#include <vector>

namespace orv::platform::kit {

class GestureArena;
class GestureRecognizer;
class View;

//! Questions a recogniser asks of its owner. Every answer has the platform's default.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool shouldBegin(GestureRecognizer&) { return true; }
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer& /*other*/) { return false; }
    virtual bool shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
};

//! The base of the kit's gesture recognisers. A view owns the recognisers added to it; a
//! recogniser knows its view only while attached.
//!
//! States: Possible, then either Failed, or (discrete gestures) Ended, or (continuous ones)
//! Began, Changed..., then Ended or Cancelled. The handler runs on Began, Changed, Ended and
//! Cancelled; there is one handler, and setting another replaces it. Arbitration among the
//! recognisers that share a touch is the arena's (see GestureArena). Main thread only.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    using Handler = std::function<void(GestureRecognizer&)>;

    virtual ~GestureRecognizer();

    View* view() const { return view_; }
    State state() const { return state_; }

    void setHandler(Handler handler) { handler_ = std::move(handler); }

    bool isEnabled() const { return enabled_; }
    //! Disabling an active recogniser cancels it; a possible one fails.
    void setEnabled(bool enabled);

    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }

    //! This recogniser is recognised only once the other has failed.
    void requireToFail(std::shared_ptr<GestureRecognizer> other);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

    //! The current touch's location in a view's bounds coordinates (null: the window's).
    QPointF locationInView(const View* view) const;
    //! A tap or a swipe is recognised at once (Possible to Ended); a pan moves through Began.
    virtual bool isDiscrete() const = 0;

protected:
    //! The phases of the touch the recogniser follows; the arena calls them while the
    //! recogniser is Possible, Began or Changed.
    virtual void touchBegan(const Touch& touch) = 0;
    virtual void touchMoved(const Touch& touch) = 0;
    virtual void touchEnded(const Touch& touch) = 0;
    virtual void touchCancelled(const Touch& touch);
    //! Back to a fresh Possible before the next touch.
    virtual void reset() {}
    //! Called when the recogniser is attached to a view or detached from it (null).
    virtual void didMoveToView(View* /*view*/) {}

    //! Asks for a state. A move out of Possible is checked by the arena (shouldBegin, failure
    //! requirements, arbitration) and may end as Failed instead.
    void setState(State state);
    const Touch& currentTouch() const { return touch_; }

private:
    friend class View;
    friend class GestureArena;

    bool isActive() const { return state_ == State::Began || state_ == State::Changed; }
    bool isFinished() const { return state_ == State::Ended || state_ == State::Cancelled || state_ == State::Failed; }
    void enterState(State state);
    void deliver(const Touch& touch);

    View* view_ = nullptr;
    State state_ = State::Possible;
    Handler handler_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<GestureRecognizer>> failureRequirements_;
    Touch touch_;
    GestureArena* arena_ = nullptr; //!< the arena of the touch in progress, while one is
    bool waitingForFailure_ = false; //!< recognised, held until its requirements fail
    State waitingState_ = State::Possible;
};

} // namespace orv::platform::kit
