#pragma once

#include "platform/kit/GestureRecognizer.h"

#include <deque>
#include <functional>

namespace orv::platform::kit {

//! A drag: it begins once the touch has moved 10 points from where it started, then changes
//! with every move and ends when the touch lifts. A touch that lifts before it began fails.
class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double MinimumDistance = 10;
    //! Asked with the movement (window points) when it reaches the minimum distance; false
    //! fails the pan (a scroll view refuses drags along an axis it cannot scroll).
    using BeginFilter = std::function<bool(QPointF movement)>;

    bool isDiscrete() const override { return false; }

    //! The movement since the start (or since the last setTranslation), in a view's bounds
    //! coordinates (null: the window's); the view's scroll offset does not enter it.
    QPointF translationInView(const View* view) const;
    void setTranslation(QPointF translation, const View* view);
    //! Points per second over the last 100 ms of movement.
    QPointF velocityInView(const View* view) const;

    void setBeginFilter(BeginFilter filter) { beginFilter_ = std::move(filter); }

protected:
    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
    void reset() override;

private:
    struct Sample {
        qint64 timestampMs;
        QPointF location;
    };
    QPointF vectorInView(QPointF from, QPointF to, const View* view) const;

    BeginFilter beginFilter_;
    QPointF start_;
    QPointF translationOrigin_; //!< window location where translation was last set
    QPointF translationBase_;   //!< the translation set then (kept in the coordinates it was set in)
    std::deque<Sample> samples_;
};

} // namespace orv::platform::kit
