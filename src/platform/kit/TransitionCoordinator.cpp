/*
 * Queues blocks for a resize and runs each batch once: a run moves its list out before looping, so
 * a block that registers another one leaves it for the next run.
 */
#include "platform/kit/TransitionCoordinator.h"

namespace orv::platform::kit {

void TransitionCoordinator::animateAlongsideTransition(Block animation, Block completion) {
    if (animation) {
        animations_.push_back(std::move(animation));
    }
    if (completion) {
        completions_.push_back(std::move(completion));
    }
}

void TransitionCoordinator::runAnimations() {
    auto blocks = std::move(animations_);
    animations_.clear();
    for (auto& block : blocks) {
        block();
    }
}

void TransitionCoordinator::runCompletions() {
    auto blocks = std::move(completions_);
    completions_.clear();
    for (auto& block : blocks) {
        block();
    }
}

} // namespace orv::platform::kit
