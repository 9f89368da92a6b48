#pragma once

#include <functional>
#include <vector>

namespace orv::platform::kit {

//! Handed to viewWillTransitionToSize: blocks to run with the resize, and completions that run
//! once the new size is laid out.
class TransitionCoordinator {
public:
    using Block = std::function<void()>;

    explicit TransitionCoordinator(double duration = 0) : duration_(duration) {}

    double transitionDuration() const { return duration_; }
    //! The animation runs with the size change, the completion after the layout.
    void animateAlongsideTransition(Block animation, Block completion = {});

    //! Run by the window around its resize.
    void runAnimations();
    void runCompletions();

private:
    double duration_ = 0;
    std::vector<Block> animations_;
    std::vector<Block> completions_;
};

} // namespace orv::platform::kit
