/*
 * Plays a shake as a chain of animations, each started from the completion of the one before. A
 * shared record carries the settings and the original transform along the chain, while the view is
 * looked up anew at every step, so the chain ends early once it is gone.
 */
#include "platform/kit/Shake.h"

#include "platform/kit/Animator.h"
#include "platform/kit/View.h"

#include <QTransform>

namespace orv::platform::kit {

namespace {

struct Shaking {
    std::weak_ptr<View> view;
    QTransform start;
    int moves = 0;
    double distance = 0;
    double seconds = 0;
    ShakeDirection direction = ShakeDirection::Horizontal;
    std::function<void()> completion;
};

void step(const std::shared_ptr<Shaking>& shaking, int move) {
    const std::shared_ptr<View> view = shaking->view.lock();
    if (!view) {
        if (shaking->completion)
            shaking->completion();
        return;
    }
    // With 3 moves of 10 points the offsets run 10, -10, 10 and then 0, four animations in all;
    // with 0 moves only the return runs.
    const bool last = move >= shaking->moves;
    // Odd moves go one way, even moves the other; the last returns to the start.
    const double offset = last ? 0 : (move % 2 == 0 ? shaking->distance : -shaking->distance);
    // Built from the original transform, not the current one, so offsets do not add up.
    // Multiplying on the right applies the shift after any rotation or scale.
    const QTransform target = shaking->direction == ShakeDirection::Horizontal
        ? shaking->start * QTransform::fromTranslate(offset, 0)
        : shaking->start * QTransform::fromTranslate(0, offset);
    Animator::animate(shaking->seconds, 0, AnimationOptions{}, [view, target] { view->setTransform(target); },
        [shaking, move, last](bool) {
            if (!last)
                step(shaking, move + 1);
            else if (shaking->completion)
                shaking->completion();
        });
}

} // namespace

void shake(const std::shared_ptr<View>& view, int moves, double distance, double secondsPerMove,
    ShakeDirection direction, std::function<void()> completion) {
    auto shaking = std::make_shared<Shaking>();
    shaking->view = view;
    shaking->start = view ? view->transform() : QTransform();
    shaking->moves = moves;
    shaking->distance = distance;
    shaking->seconds = secondsPerMove;
    shaking->direction = direction;
    shaking->completion = std::move(completion);
    step(shaking, 0);
}

} // namespace orv::platform::kit
