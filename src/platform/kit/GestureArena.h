#pragma once

#include "platform/kit/GestureRecognizer.h"

#include <functional>
#include <memory>
#include <vector>

namespace orv::platform::kit {

//! The recognisers that follow one touch, and the rules between them:
//! - only enabled recognisers whose delegate lets them receive the touch take part;
//! - they see each phase in order (deepest view first);
//! - leaving Possible asks the delegate's shouldBegin; a recogniser with a failure requirement
//!   still open waits, and fails when that requirement is recognised;
//! - when one is recognised (Began, or Ended for a discrete gesture), every other one still
//!   Possible fails unless either side's delegate allows both at once;
//! - when one with cancelsTouchesInView is recognised, the view's touch is cancelled (once).
//! Main thread only.
class GestureArena {
public:
    explicit GestureArena(std::vector<std::shared_ptr<GestureRecognizer>> candidates, const Touch& began);
    ~GestureArena();
    GestureArena(const GestureArena&) = delete;
    GestureArena& operator=(const GestureArena&) = delete;

    //! Called once, when a recogniser first cancels the view's touch.
    void setCancelTouchesHandler(std::function<void()> handler) { cancelTouches_ = std::move(handler); }
    bool touchesCancelled() const { return touchesCancelled_; }

    //! Hands a phase to every recogniser still in play. After the last phase (Ended or
    //! Cancelled) whatever is still Possible fails, and every recogniser is reset.
    void deliver(const Touch& touch);

    const std::vector<std::shared_ptr<GestureRecognizer>>& recognizers() const { return recognizers_; }

private:
    friend class GestureRecognizer;

    void request(GestureRecognizer& recognizer, GestureRecognizer::State state);
    void recognise(GestureRecognizer& recognizer, GestureRecognizer::State state);
    void fail(GestureRecognizer& recognizer);
    void resolveWaiters();
    bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) const;
    void finish();

    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::function<void()> cancelTouches_;
    bool touchesCancelled_ = false;
    bool finished_ = false;
};

} // namespace orv::platform::kit
