#pragma once

#include "platform/kit/GestureRecognizer.h"

namespace orv::platform::kit {

//! A single tap: recognised when the touch lifts within 1 s of its start, having moved no more
//! than 10 points.
class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double AllowableMovement = 10;
    static constexpr qint64 MaximumDurationMs = 1000;

    bool isDiscrete() const override { return true; }

protected:
    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;

private:
    bool withinLimits(const Touch& touch) const;

    Touch start_;
};

} // namespace orv::platform::kit
