#pragma once

#include "platform/kit/GestureRecognizer.h"

namespace orv::platform::kit {

enum SwipeDirection : unsigned {
    SwipeDirectionRight = 1 << 0,
    SwipeDirectionLeft = 1 << 1,
    SwipeDirectionUp = 1 << 2,
    SwipeDirectionDown = 1 << 3,
};

//! A quick stroke in one of the directions of its mask (right by default): recognised once the
//! touch has moved at least 50 points that way within 0.5 s of its start, while its movement
//! across that axis stays under half of the movement along it. A touch that lifts or runs out
//! of time first fails.
class SwipeGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double MinimumDistance = 50;
    static constexpr qint64 MaximumDurationMs = 500;

    explicit SwipeGestureRecognizer(unsigned directions = SwipeDirectionRight) : directions_(directions) {}

    unsigned directions() const { return directions_; }
    void setDirections(unsigned directions) { directions_ = directions; }

    bool isDiscrete() const override { return true; }

protected:
    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;

private:
    bool recognises(const Touch& touch) const;

    unsigned directions_;
    Touch start_;
};

} // namespace orv::platform::kit
