#pragma once

#include <QPointF>
#include <QtGlobal>

namespace orv::platform::kit {

class View;
class Window;

//! One finger, or the main mouse button, through one press-move-release sequence.
struct Touch {
    enum Phase { Began, Moved, Ended, Cancelled };

    Phase phase = Began;
    //! In the window's coordinates.
    QPointF location;
    //! Clock time of this phase, in milliseconds.
    qint64 timestampMs = 0;
    //! The view the touch began on (null when none took it) and its window.
    View* view = nullptr;
    Window* window = nullptr;
};

//! The event a touch phase arrives in; hit-testing receives it too.
class Event {
public:
    explicit Event(const Touch& touch) : touch_(touch) {}
    const Touch& touch() const { return touch_; }

private:
    Touch touch_;
};

} // namespace orv::platform::kit
