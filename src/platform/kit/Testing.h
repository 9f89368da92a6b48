#pragma once

#include "platform/kit/View.h"

#include <QImage>
#include <QString>

#include <memory>

namespace orv::platform {
class ManualClock;
}

namespace orv::platform::kit {
class Window;
}

//! Helpers for tests and offscreen snapshots of kit views.
namespace orv::platform::kit::testing {

//! Lays the window out and paints it at scale 2 (in the painter's world transform) into an
//! ARGB32 premultiplied image of twice its size, filled first with its background colour.
QImage render(Window& window);
//! Paints one view: the part of its window it covers, or, outside any window, the view alone
//! in a temporary window of its size (the view must then have no superview).
QImage render(View& view);

struct ImageDifference {
    bool sizesMatch = false;
    qint64 differingPixels = 0;
    qint64 totalPixels = 0;
    QImage diff;        //!< red where pixels differ, a faded copy of the expected elsewhere
    //! Equal sizes and at most 0.1 % of the pixels differ by more than 24/255 in any channel.
    bool matches() const;
};
ImageDifference compareImages(const QImage& actual, const QImage& expected, int channelTolerance = 24);

//! Runs queued main-queue blocks and layout passes until nothing is left, without sleeping.
void flush();
//! Moves a manual clock forward in 1/60-s steps, delivering its timers and a display-link
//! frame at each step, then flushes.
void advance(ManualClock& clock, qint64 ms);

//! Lets animations run in time while it lives (the test default is instant): with a manual
//! clock installed, advance() then moves them frame by frame. Restores instant animations.
class RealMotion {
public:
    RealMotion();
    ~RealMotion();
    RealMotion(const RealMotion&) = delete;
    RealMotion& operator=(const RealMotion&) = delete;

private:
    bool wasInstant_;
};

//! The first view of a type with an identifier under a root (depth first), or null.
template <typename T>
T* find(View& root, const QString& identifier) {
    if (root.identifier() == identifier) {
        if (auto* typed = dynamic_cast<T*>(&root)) {
            return typed;
        }
    }
    for (const auto& child : root.subviews()) {
        if (T* found = find<T>(*child, identifier)) {
            return found;
        }
    }
    return nullptr;
}

//! Registers the DejaVu faces from the system font directory and makes DejaVu Sans the system
//! family; fixes the screen at 375 x 667 points, scale 2, light. Returns whether the Book face
//! was found.
bool useDeterministicEnvironment();

} // namespace orv::platform::kit::testing
